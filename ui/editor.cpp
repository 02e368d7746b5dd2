/*
 * Draws the window and handles its clicks from a local snapshot, which uiIdle replaces at
 * intervals. A click changes nothing here: it sends the next device's id out as state, and the
 * result comes back with a later poll.
 */
#include "editor.h"

#include "device_button.h"
#include "input.h"

namespace DISTRHO {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(300);

}  // namespace

Editor::Editor() : UI(500, 152, false)
{
    // Loads the toolkit's built-in font, which the text calls rely on as no other is loaded here.
    loadSharedResources();
}

Editor::~Editor() = default;

void Editor::onNanoDisplay()
{
    beginPath();
    rect(0, 0, getWidth(), getHeight());
    fillColor(22, 25, 32, 255);
    fill();

    fillColor(245, 245, 245, 255);
    fontSize(22);
    text(18, 32, DISTRHO_PLUGIN_NAME, nullptr);

    fontSize(16);
    text(18, 62, snapshot.status.c_str(), nullptr);

    beginPath();
    roundedRect(16, kButtonTop, 468, kButtonBottom - kButtonTop, 6);
    fillColor(47, 61, 77, 255);
    fill();

    fillColor(255, 255, 255, 255);
    text(26, 110, buttonLabel(snapshot).c_str(), nullptr);
}

// The new selection shows at the next poll, once the plug-in has taken it.
bool Editor::onMouse(const MouseEvent& event)
{
    if (!pressesButton(static_cast<int>(event.button), event.press, event.pos.getY()))
        return false;
    const DeviceEntry* target = nextDevice(snapshot);
    if (target == nullptr)
        return false;
    setState("device", target->id.c_str());
    return true;
}

void Editor::uiIdle()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPoll)
        return;
    // nextPoll starts at the clock's epoch, so the first idle call polls at once.
    nextPoll = now + kPollInterval;
    // The direct pointer needs editor and plug-in in one process; when it is null, the last
    // snapshot stays.
    if (const auto* input = static_cast<const Input*>(getPluginInstancePointer()))
        snapshot = input->getSnapshot();
    repaint();
}

UI* createUI()
{
    return new Editor();
}

}  // namespace DISTRHO

// The editor's polling, in a real window on a private X server (scripts/xvfb_session.sh):
// an idle call takes a snapshot of the plug-in when 300 ms have passed since the last,
// and none before. The editor asks the kit for the plug-in object once per poll, so the
// kit's side counts the polls.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "editor_window.hpp"
#include "input.h"
#include "plugin_private.hpp"
#include "x_parent_window.h"

namespace DISTRHO {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class CountingHost final : public UiHost {
public:
    explicit CountingHost(Plugin* plugin) : plugin(plugin) {}

    void* pluginInstance() const noexcept override
    {
        ++polls;
        return plugin;
    }
    void sendState(const char*, const char*) override {}

    mutable int polls = 0;

private:
    Plugin* const plugin;
};

// Made as the kit makes its dummy instance: the editor reads its record, no worker runs.
std::unique_ptr<Plugin> makeDummyInput()
{
    nextInstance = NextInstance{512, 44100.0, true, false, nullptr};
    std::unique_ptr<Plugin> input(createPlugin());
    nextInstance = NextInstance{};
    return input;
}

TEST(EditorPolling, IdleCallsWithin300MsOfAPollTakeNoSnapshot)
{
    lz3test::XParentWindow parent(500, 152);
    ASSERT_TRUE(parent.ready());
    const std::unique_ptr<Plugin> input = makeDummyInput();
    CountingHost host(input.get());
    EditorWindow editor(parent.id(), 500, 152, 1.0, host);

    const Clock::time_point start = Clock::now();
    editor.ui().uiIdle();
    const Clock::time_point polled = Clock::now();
    EXPECT_EQ(host.polls, 1) << "the first idle call took no snapshot";
    // The poll's own clock reading lies between `start` and `polled`; calls that end
    // within 300 ms of `start` are all before the next poll is due.
    int idleCalls = 0;
    while (Clock::now() < start + milliseconds(200)) {
        editor.ui().uiIdle();
        ++idleCalls;
        std::this_thread::sleep_for(milliseconds(16));
    }
    if (Clock::now() < start + milliseconds(300)) {
        EXPECT_EQ(host.polls, 1) << idleCalls << " idle calls within 300 ms of a poll took a snapshot";
    }

    std::this_thread::sleep_until(polled + milliseconds(300));
    editor.ui().uiIdle();
    EXPECT_EQ(host.polls, 2) << "the idle call 300 ms after a poll took no snapshot";
    editor.ui().uiIdle();
    EXPECT_EQ(host.polls, 2) << "the idle call right after the second poll took a snapshot";
}

}  // namespace
}  // namespace DISTRHO

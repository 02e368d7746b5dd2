/*
 * Works out the button's text, its hit test and the next selection from the arguments alone. The
 * selected entry is looked up by id on each call, so an id that has left the list counts as no
 * selection.
 */
#include "device_button.h"

namespace DISTRHO {

std::string buttonLabel(const CaptureSnapshot& snapshot)
{
    std::string label = "Select LZ-3";
    const size_t count = snapshot.devices.size();
    for (size_t i = 0; i < count; ++i)
        if (snapshot.devices[i].id == snapshot.selectedId)
            label = std::to_string(i + 1) + " / " + std::to_string(count) + "   " + snapshot.devices[i].name;
    return label;
}

bool pressesButton(int button, bool press, double y)
{
    return press && button == 1 && y >= kButtonTop && y <= kButtonBottom;
}

const DeviceEntry* nextDevice(const CaptureSnapshot& snapshot)
{
    const size_t count = snapshot.devices.size();
    if (count == 0)
        return nullptr;
    size_t target = 0;
    for (size_t i = 0; i < count; ++i)
        if (snapshot.devices[i].id == snapshot.selectedId)
            target = (i + 1) % count;
    // With three entries and the last selected, (2 + 1) % 3 gives 0. The pointer refers into
    // snapshot's own list.
    return &snapshot.devices[target];
}

}  // namespace DISTRHO

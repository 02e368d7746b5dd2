#pragma once

#include <string>

#include "capture_shared.h"

namespace DISTRHO {

// The device button's rules, on the editor's copy of the capture state.

// The button's vertical extent, which is also the band that takes clicks across the
// whole width of the window; both edges belong to it.
constexpr double kButtonTop = 78.0;
constexpr double kButtonBottom = 130.0;

// "i / n   name" for the selected entry (the last one, should several carry its id), or
// "Select LZ-3" when none in the list is selected.
std::string buttonLabel(const CaptureSnapshot& snapshot);

// Whether a mouse event presses the button: a press of button 1 (left) inside the band.
bool pressesButton(int button, bool press, double y);

// The entry a press selects: the one after the selected entry (after the last of them,
// should several carry its id), wrapping to the first; the first when none is
// selected. Null for an empty list.
const DeviceEntry* nextDevice(const CaptureSnapshot& snapshot);

}  // namespace DISTRHO

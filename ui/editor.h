#pragma once

#include <chrono>

#include "DistrhoUI.hpp"
#include "capture_shared.h"

namespace DISTRHO {

// The plug-in's window: its name, the capture status and the device button. It shows
// only its own copy of the capture state, refreshed by polling the plug-in object.
class Editor : public UI {
public:
    Editor();
    ~Editor() override;

protected:
    // A press of the left button across the button's band selects the next device.
    bool onMouse(const MouseEvent& event) override;
    void onNanoDisplay() override;
    // Every 300 ms: a fresh snapshot from the plug-in, and a repaint.
    void uiIdle() override;

private:
    CaptureSnapshot snapshot;
    std::chrono::steady_clock::time_point nextPoll{};
};

}  // namespace DISTRHO

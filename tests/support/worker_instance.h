#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture_shared.h"

namespace lz3test {

// A plug-in instance as the device worker sees it: the record, its worker thread, and
// the plug-in's operations on the record, done the way the plug-in does them.
class WorkerInstance {
public:
    WorkerInstance();   // makes the record and starts captureWorker on it
    ~WorkerInstance();  // destroy()

    void activate();                    // active, wake
    void deactivate();                  // inactive, new generation, wake
    void select(const std::string& id); // a new value: selection, generation, selection serial, wake
    void destroy();                     // the record's destruction: quit, wake, join; then freed

    DISTRHO::CaptureSnapshot snapshot();
    uint32_t selectionSerial();
    DISTRHO::CaptureShared& shared() { return *shared_; }

    // Takes everything the ring holds, as its single reader, appending the
    // interleaved frames to `frames` when given. Returns the number of frames.
    uint32_t drain(std::vector<float>* frames = nullptr);

private:
    std::unique_ptr<DISTRHO::CaptureShared> shared_;
};

}  // namespace lz3test

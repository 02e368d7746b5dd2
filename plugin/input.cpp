#include "input.h"

#include "capture_worker.h"
#include "ring.h"

namespace DISTRHO {

Input::Input() : Plugin(0, 0, 1), shared(std::make_unique<CaptureShared>())
{
    if (isDummyInstance() || isSelfTestInstance())
        return;
    shared->worker = std::thread(captureWorker, shared.get());
}

CaptureSnapshot Input::getSnapshot() const
{
    return DISTRHO::getSnapshot(*shared);
}

void Input::initState(uint32_t, State& state)
{
    state.key = "device";
    state.label = "LZ-3 capture device";
    state.defaultValue = "";
}

String Input::getState(const char*) const
{
    return String(getSnapshot().selectedId.c_str());
}

// A new selection starts a new stream generation and wakes the worker at once.
void Input::setState(const char*, const char* value)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->selectedId == value)
        return;
    shared->selectedId = value;
    shared->resetSerial.fetch_add(1);
    ++shared->selectionSerial;
    shared->wake.notify_one();
}

// Both may run on the audio thread: no lock. The worker sees `active` at its next pass.
void Input::activate()
{
    shared->active.store(true);
    shared->wake.notify_one();
}

void Input::deactivate()
{
    shared->active.store(false);
    shared->resetSerial.fetch_add(1);
    shared->wake.notify_one();
}

void Input::run(const float**, float** outputs, uint32_t frames)
{
    readResampled(*shared, outputs, frames, getSampleRate());
}

Plugin* createPlugin()
{
    return new Input();
}

}  // namespace DISTRHO

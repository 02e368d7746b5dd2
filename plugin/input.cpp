#include "input.h"

#include <cmath>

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
    readResampled(*shared, reader, outputs, frames, getSampleRate());
}

void Input::getDiagnostics(std::vector<Diagnostic>& facts) const
{
    const CaptureSnapshot snapshot = getSnapshot();
    for (const DeviceEntry& device : snapshot.devices) {
        facts.push_back({"device", device.id});
        facts.push_back({"name", device.name});
    }
    facts.push_back({"selected", snapshot.selectedId});
    facts.push_back({"status", snapshot.status});

    // Whole numbers only, so no locale of the host can change how they read.
    const ReaderStats stats = getReaderStats(*shared);
    facts.push_back({"restarts", std::to_string(stats.restarts)});
    facts.push_back({"underruns", std::to_string(stats.underruns)});
    facts.push_back({"skips", std::to_string(stats.skips)});
    facts.push_back({"target", std::to_string(stats.target)});
    facts.push_back({"fill", std::to_string(stats.fill)});
    facts.push_back({"trim-ppb", std::to_string(std::llround(stats.trim * 1e9))});
}

Plugin* createPlugin()
{
    return new Input();
}

}  // namespace DISTRHO

// The Linux audio system: miniaudio's PulseAudio backend (PipeWire's PulseAudio
// server serves it too). Beside the plain calls it guards against three faults of
// that backend: a server buffer too small for the source's chunks (audio is dropped
// silently), a stream whose source went away (miniaudio keeps it "started" and its
// close never returns), and a server that stopped answering (every request waits
// libpulse's 30 s timeout). The workarounds reach into the backend's state in
// ma_context.pulse and ma_device.pulse, as miniaudio 0.11 lays it out.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>

#include "audio_profile.h"
#include "device_id.h"

namespace DISTRHO {

namespace {

// The server keeps up to period x periods frames for a record stream and silently
// drops what does not fit. A pipe source hands over 441 to 512 frames at a time, an
// ALSA or PipeWire source can hand over more: with miniaudio's default of 3 periods
// (384 frames) a third of the audio was lost, with 8 (1024 frames) some still was
// under CPU load. 32 periods (4096 frames, 93 ms) hold eight such chunks. The room
// costs no latency: the server sends each chunk as soon as it has it.
constexpr ma_uint32 kServerPeriods = 32;

// How often the watch looks for a quit request while the worker waits for the server.
constexpr auto kQuitPoll = std::chrono::milliseconds(20);

// libpulse's entry points as miniaudio loaded them; its objects stay opaque here.
using MainloopQuit = void (*)(void* mainloop, int retval);
using MainloopWakeup = void (*)(void* mainloop);
using PollFunction = int (*)(pollfd* fds, unsigned long count, int timeout, void* userdata);
using MainloopSetPollFunction = void (*)(void* mainloop, PollFunction poll, void* userdata);
using ContextGetState = int (*)(void* context);
using StreamGetState = int (*)(void* stream);
using StreamNotify = void (*)(void* stream, void* userdata);
using StreamSetStateCallback = void (*)(void* stream, StreamNotify callback, void* userdata);

// Values of pa_context_state_t and pa_stream_state_t.
constexpr int kContextReady = 4;
constexpr int kStreamReady = 2;
constexpr int kStreamFailed = 3;
constexpr int kStreamTerminated = 4;

template <typename Function>
Function entry(ma_proc proc)
{
    return reinterpret_cast<Function>(proc);
}

// Runs on the device thread, inside its main loop. When the server kills the stream
// (its source was unloaded, or the server died) no more data comes and nothing tells
// miniaudio: its device thread would sleep in the main loop for ever, the device
// would read "started", and ma_device_uninit would wait for that thread. Ending the
// loop lets the device thread stop the device, as other backends do by themselves.
// An ended main loop must not be run again; the stop that follows sends no request
// on a failed stream, so it does not.
void onStreamState(void* stream, void* userdata)
{
    auto& device = *static_cast<ma_device*>(userdata);
    const ma_context& context = *device.pContext;
    const int state = entry<StreamGetState>(context.pulse.pa_stream_get_state)(stream);
    if (state == kStreamFailed || state == kStreamTerminated)
        entry<MainloopQuit>(context.pulse.pa_mainloop_quit)(device.pulse.pMainLoop, -1);
}

// libpulse entry points that miniaudio does not load.
template <typename Function>
Function lookUp(ma_context& context, const char* name)
{
    return reinterpret_cast<Function>(dlsym(context.pulse.pulseSO, name));
}

}  // namespace

struct AudioSystem {
    explicit AudioSystem(CaptureShared& s) : shared(s) {}

    CaptureShared& shared;
    ma_context context{};
    bool contextLive = false;
    bool deviceOpen = false;
    StreamSetStateCallback setStateCallback = nullptr;
    MainloopSetPollFunction setPollFunction = nullptr;

    // Once set, every wait in the context's and the device's main loops fails at
    // once (see pollUnlessAborted): the context cannot be used again.
    std::atomic<bool> aborted{false};

    // While the worker waits for the server, the watch thread looks for a quit
    // request; on one it aborts the waits and wakes the main loops the worker may be
    // waiting in. Guarded by watchMutex, which is taken before the record's mutex,
    // never after it.
    std::mutex watchMutex;
    std::condition_variable watchWake;
    bool waiting = false;
    ma_device* waitingDevice = nullptr;
    bool ending = false;
    std::thread watch;
};

namespace {

bool quitRequested(CaptureShared& shared)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.quit;
}

// The poll of the worker's main loops. Once aborted it fails, so that the wait in
// progress and every later one return an error at once and nothing more is
// dispatched: no late reply can reach a request its caller has given up. (libpulse
// notes the failed poll on its own log.)
int pollUnlessAborted(pollfd* fds, unsigned long count, int timeout, void* userdata)
{
    const auto& audio = *static_cast<const AudioSystem*>(userdata);
    const int result = audio.aborted.load() ? 0 : poll(fds, nfds_t(count), timeout);
    if (audio.aborted.load()) {
        errno = ECANCELED;
        return -1;
    }
    return result;
}

void watchServerWaits(AudioSystem* a)
{
    std::unique_lock<std::mutex> lock(a->watchMutex);
    for (;;) {
        a->watchWake.wait(lock, [&] { return a->ending || a->waiting; });
        if (a->ending)
            return;
        const bool done = a->watchWake.wait_for(lock, kQuitPoll, [&] { return a->ending || !a->waiting; });
        if (done || !quitRequested(a->shared))
            continue;
        a->aborted.store(true);
        const auto wakeup = entry<MainloopWakeup>(a->context.pulse.pa_mainloop_wakeup);
        wakeup(a->context.pulse.pMainLoop);
        if (a->waitingDevice != nullptr)
            wakeup(a->waitingDevice->pulse.pMainLoop);
        a->watchWake.wait(lock, [&] { return a->ending || !a->waiting; });
    }
}

// Brackets a call that waits for the server, with the device whose main loop it
// may wait in.
class ServerWait {
public:
    ServerWait(AudioSystem& audio, ma_device* device) : audio_(audio)
    {
        std::lock_guard<std::mutex> lock(audio_.watchMutex);
        audio_.waiting = true;
        audio_.waitingDevice = device;
        audio_.watchWake.notify_one();
    }
    ~ServerWait()
    {
        std::lock_guard<std::mutex> lock(audio_.watchMutex);
        audio_.waiting = false;
        audio_.waitingDevice = nullptr;
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    AudioSystem& audio_;
};

// Connecting waits for the server too, but its main loop is out of reach until the
// call returns; libpulse gives up on a silent server after 30 s. So do the connects
// of ma_device_init.
ma_result initContext(AudioSystem& audio)
{
    ma_context_config config = ma_context_config_init();
    config.pulse.pApplicationName = "LZ3Input";
    const ma_backend backend = ma_backend_pulseaudio;
    const ma_result result = ma_context_init(&backend, 1, &config, &audio.context);
    if (result != MA_SUCCESS)
        return result;
    audio.setStateCallback = lookUp<StreamSetStateCallback>(audio.context, "pa_stream_set_state_callback");
    audio.setPollFunction = lookUp<MainloopSetPollFunction>(audio.context, "pa_mainloop_set_poll_func");
    if (audio.setStateCallback == nullptr || audio.setPollFunction == nullptr) {
        ma_context_uninit(&audio.context);
        return MA_ERROR;
    }
    audio.setPollFunction(audio.context.pulse.pMainLoop, pollUnlessAborted, &audio);
    audio.contextLive = true;
    return MA_SUCCESS;
}

// A server that went away leaves the context failed for good; a new server, or the
// same one restarted, needs a new context. Never while a device still uses the old.
bool contextUsable(AudioSystem& audio)
{
    if (audio.contextLive) {
        void* pulseContext = audio.context.pulse.pPulseContext;
        if (entry<ContextGetState>(audio.context.pulse.pa_context_get_state)(pulseContext) == kContextReady)
            return true;
        if (audio.deviceOpen)
            return false;
        ma_context_uninit(&audio.context);
        audio.contextLive = false;
    }
    return initContext(audio) == MA_SUCCESS;
}

}  // namespace

AudioSystem* openAudioSystem(CaptureShared& shared)
{
    auto* audio = new AudioSystem(shared);
    if (initContext(*audio) != MA_SUCCESS) {
        delete audio;
        return nullptr;
    }
    try {
        audio->watch = std::thread(watchServerWaits, audio);
    } catch (const std::system_error&) {
        ma_context_uninit(&audio->context);
        delete audio;
        return nullptr;
    }
    return audio;
}

void closeAudioSystem(AudioSystem* audio)
{
    {
        std::lock_guard<std::mutex> lock(audio->watchMutex);
        audio->ending = true;
    }
    audio->watchWake.notify_one();
    audio->watch.join();
    if (audio->contextLive)
        ma_context_uninit(&audio->context);
    delete audio;
}

ma_result listCaptureDevices(AudioSystem& audio, ma_device_info** infos, ma_uint32* count)
{
    if (audio.aborted.load() || !contextUsable(audio))
        return MA_ERROR;
    ServerWait wait(audio, nullptr);
    return ma_context_get_devices(&audio.context, nullptr, nullptr, infos, count);
}

std::string listedDeviceId(const ma_device_id& id)
{
    return narrowByteId(id);
}

ma_result openCapture(AudioSystem& audio, ma_device& device, ma_device_config config)
{
    if (audio.aborted.load())
        return MA_ERROR;
    config.periods = kServerPeriods;
    // The capture callback takes any frame count, so each chunk goes on as it
    // arrives instead of being cut into exact periods.
    config.noFixedSizedCallback = MA_TRUE;

    ma_result result;
    {
        ServerWait wait(audio, nullptr);
        result = ma_device_init(&audio.context, &config, &device);
    }
    if (result != MA_SUCCESS)
        return result;

    // The device thread does not run the main loop before the start.
    audio.setPollFunction(device.pulse.pMainLoop, pollUnlessAborted, &audio);
    void* stream = device.pulse.pStreamCapture;
    audio.setStateCallback(stream, onStreamState, &device);
    if (entry<StreamGetState>(audio.context.pulse.pa_stream_get_state)(stream) != kStreamReady) {
        audio.setStateCallback(stream, nullptr, nullptr);
        ma_device_uninit(&device);
        return MA_ERROR;
    }
    {
        ServerWait wait(audio, &device);
        result = ma_device_start(&device);
    }
    if (result != MA_SUCCESS) {
        audio.setStateCallback(stream, nullptr, nullptr);
        ma_device_uninit(&device);
        return result;
    }
    audio.deviceOpen = true;
    return MA_SUCCESS;
}

// ma_device_uninit alone does not stop the device: its thread would go on waiting in
// the main loop that only a stop wakes. Stopped first, the device closes in a few ms,
// also when its source has gone.
void closeCapture(AudioSystem& audio, ma_device& device)
{
    {
        ServerWait wait(audio, &device);
        ma_device_stop(&device);
    }
    // The device thread is idle now and runs the main loop no more.
    audio.setStateCallback(device.pulse.pStreamCapture, nullptr, nullptr);
    ma_device_uninit(&device);
    audio.deviceOpen = false;
}

// The server keeps what the stream's client has not read yet, up to the whole buffer
// (fragments x fragment), and hands it over at once when the client's thread gets to it.
uint32_t heldBackFrames(const ma_device& device)
{
    return device.capture.internalPeriodSizeInFrames * device.capture.internalPeriods;
}

}  // namespace DISTRHO

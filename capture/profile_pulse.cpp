// The Linux audio system: miniaudio's PulseAudio backend (PipeWire's PulseAudio
// server serves it too). Beside the plain calls it guards against the faults of that
// backend: a server buffer too small for the source's chunks (audio is dropped
// silently), a stream whose source went away (miniaudio keeps it "started" and its
// close never returns), a server that stopped answering (every request and every
// connect waits up to libpulse's 30 s timeout), a server that is not there yet
// (miniaudio's context would fail for good, and leaks a connection each time it
// tries), and a device whose open fails (miniaudio leaves its connection behind). The
// workarounds reach into the backend's state in ma_context.pulse and ma_device.pulse,
// as miniaudio 0.11 lays it out, and replace some of the libpulse entry points that
// the context holds.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>

#include "audio_profile.h"
#include "device_id.h"
#include "pulse_library.h"
#include "rtkit_client.h"

namespace DISTRHO {

namespace {

// The server keeps up to period x periods frames for a record stream and silently
// drops what does not fit. A pipe source hands over 441 to 512 frames at a time, an
// ALSA or PipeWire source can hand over more: with miniaudio's default of 3 periods
// (384 frames) a third of the audio was lost, with 8 (1024 frames) some still was
// under CPU load. 32 periods (4096 frames, 93 ms) hold eight such chunks.
constexpr ma_uint32 kServerPeriods = 32;

// The device thread runs the capture callback. Like the host's audio thread it must
// not wait behind the machine's ordinary work, so it asks for FIFO scheduling (as
// desktop audio servers run theirs) where the system grants it, and keeps the normal
// scheduling where it does not.
constexpr int kCaptureThreadPriority = 20;

// How often the watch looks for a quit request while the worker waits for the server,
// and the longest a poll of the worker's main loops sleeps before it looks at the
// abort flag again.
constexpr auto kQuitPoll = std::chrono::milliseconds(20);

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

}  // namespace

struct AudioSystem {
    explicit AudioSystem(CaptureShared& s) : shared(s) {}

    CaptureShared& shared;
    PulseLibrary pulse;
    ma_context context{};
    bool contextLive = false;
    bool deviceOpen = false;

    // The device's own main loop and connection while ma_device_init makes them: when
    // it fails it leaves both behind (when its connect fails, it frees the main loop
    // but not the connection, which can then no longer be freed safely).
    bool opening = false;
    void* openingMainloop = nullptr;
    void* openingContext = nullptr;

    // Once set, every wait in the main loops of the context, the device and the
    // connects fails within kQuitPoll, and no main loop runs on the worker thread any
    // more (see pollUnlessAborted and iterateUnlessAborted): the context cannot be used
    // again.
    std::atomic<bool> aborted{false};

    // While the worker waits for the server, the watch thread looks for a quit
    // request, and on one aborts the waits. Guarded by watchMutex, which is taken
    // before the record's mutex, never after it.
    std::mutex watchMutex;
    std::condition_variable watchWake;
    bool waiting = false;
    bool ending = false;
    std::thread watch;
};

namespace {

bool quitRequested(CaptureShared& shared)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.quit;
}

// The poll of every main loop the worker uses. It sleeps at most kQuitPoll at a time,
// so that once aborted it fails soon, whichever loop waits, and the wait in progress
// returns an error without dispatching anything. (libpulse notes the failed poll on
// its own log.)
int pollUnlessAborted(pollfd* fds, unsigned long count, int timeout, void* userdata)
{
    using Clock = std::chrono::steady_clock;
    const auto& audio = *static_cast<const AudioSystem*>(userdata);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    for (;;) {
        if (audio.aborted.load()) {
            errno = ECANCELED;
            return -1;
        }
        int slice = static_cast<int>(kQuitPoll.count());
        if (timeout >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            slice = static_cast<int>(std::max<decltype(left)>(0, std::min<decltype(left)>(slice, left)));
        }
        const int result = poll(fds, nfds_t(count), slice);
        if (result != 0 || (timeout >= 0 && Clock::now() >= end))
            return result;
    }
}

// The worker's audio system, for the main loops that miniaudio makes and runs inside
// its calls on the worker thread.
thread_local AudioSystem* workerAudio = nullptr;

// libpulse's pa_mainloop_iterate, for device threads, which have no workerAudio.
std::atomic<MainloopIterate> realIterate{nullptr};

// Replaces pa_mainloop_iterate in the worker's context. Once aborted, no main loop runs
// on the worker thread any more: a failed poll alone does not stop a loop that has
// deferred work (it then does not poll at all), and a reply dispatched late would call
// back into a request that miniaudio gave up, with its data on a stack long gone. The
// device thread's loop runs as before.
int iterateUnlessAborted(void* mainloop, int block, int* retval)
{
    const AudioSystem* const audio = workerAudio;
    if (audio != nullptr && audio->aborted.load())
        return -1;
    return realIterate.load()(mainloop, block, retval);
}

// Replace pa_mainloop_new, pa_context_new and pa_mainloop_free in the worker's
// context, where only the worker thread calls them. The main loop of each device, in
// whose connect ma_device_init waits, is abortable from its start; what an open makes
// is noted, and its main loop is left to openCapture, which frees it after the
// connection.
void* newAbortableMainloop()
{
    AudioSystem& audio = *workerAudio;
    void* const mainloop = audio.pulse.mainloopNew();
    if (mainloop != nullptr)
        audio.pulse.setPollFunction(mainloop, pollUnlessAborted, &audio);
    if (audio.opening)
        audio.openingMainloop = mainloop;
    return mainloop;
}

void* newNotedContext(void* api, const char* name)
{
    AudioSystem& audio = *workerAudio;
    void* const context = audio.pulse.contextNew(api, name);
    if (audio.opening)
        audio.openingContext = context;
    return context;
}

void freeUnlessOpening(void* mainloop)
{
    AudioSystem& audio = *workerAudio;
    if (!(audio.opening && mainloop == audio.openingMainloop))
        audio.pulse.mainloopFree(mainloop);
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
        a->watchWake.wait(lock, [&] { return a->ending || !a->waiting; });
    }
}

// Brackets a call that may wait for the server.
class ServerWait {
public:
    explicit ServerWait(AudioSystem& audio) : audio_(audio)
    {
        std::lock_guard<std::mutex> lock(audio_.watchMutex);
        audio_.waiting = true;
        audio_.watchWake.notify_one();
    }
    ~ServerWait()
    {
        std::lock_guard<std::mutex> lock(audio_.watchMutex);
        audio_.waiting = false;
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    AudioSystem& audio_;
};

// Connects to the server on a main loop of its own, abortable like the others, and
// gives up at once when there is no server. On success the caller owns the main loop
// and the connection; on failure nothing is left.
bool connectAbortably(AudioSystem& audio, void*& mainloop, void*& context)
{
    const PulseLibrary& pulse = audio.pulse;
    mainloop = pulse.mainloopNew();
    context = nullptr;
    if (mainloop == nullptr)
        return false;
    pulse.setPollFunction(mainloop, pollUnlessAborted, &audio);
    bool ready = false;
    context = pulse.contextNew(pulse.mainloopGetApi(mainloop), "LZ3Input");
    if (context != nullptr) {
        ServerWait wait(audio);
        if (pulse.contextConnect(context, nullptr, kContextNoAutospawn, nullptr) >= 0) {
            for (;;) {
                const int state = pulse.contextGetState(context);
                ready = state == kContextReady;
                if (ready || state == kContextFailed || state == kContextTerminated || audio.aborted.load() ||
                    pulse.mainloopIterate(mainloop, 1, nullptr) < 0)
                    break;
            }
        }
        if (!ready) {
            pulse.contextDisconnect(context);
            pulse.contextUnref(context);
            context = nullptr;
        }
    }
    if (!ready) {
        pulse.mainloopFree(mainloop);
        mainloop = nullptr;
    }
    return ready;
}

void disconnect(AudioSystem& audio, void* mainloop, void* context)
{
    audio.pulse.contextDisconnect(context);
    audio.pulse.contextUnref(context);
    audio.pulse.mainloopFree(mainloop);
}

// The context is made once, when a server first answers. ma_context_init connects on a
// main loop it makes and runs itself, out of reach of any abort, and leaks its
// connection when there is no server; asked only once a connect of our own has
// succeeded, it meets a server that has just answered.
ma_result initContext(AudioSystem& audio)
{
    void* mainloop = nullptr;
    void* context = nullptr;
    if (!connectAbortably(audio, mainloop, context))
        return MA_ERROR;
    disconnect(audio, mainloop, context);
    ma_context_config config = ma_context_config_init();
    config.pulse.pApplicationName = "LZ3Input";
    const ma_backend backend = ma_backend_pulseaudio;
    const ma_result result = ma_context_init(&backend, 1, &config, &audio.context);
    if (result != MA_SUCCESS)
        return result;
    audio.pulse.setPollFunction(audio.context.pulse.pMainLoop, pollUnlessAborted, &audio);
    audio.context.pulse.pa_mainloop_new = reinterpret_cast<ma_proc>(&newAbortableMainloop);
    audio.context.pulse.pa_context_new = reinterpret_cast<ma_proc>(&newNotedContext);
    audio.context.pulse.pa_mainloop_free = reinterpret_cast<ma_proc>(&freeUnlessOpening);
    realIterate.store(audio.pulse.mainloopIterate);
    audio.context.pulse.pa_mainloop_iterate = reinterpret_cast<ma_proc>(&iterateUnlessAborted);
    audio.contextLive = true;
    return MA_SUCCESS;
}

// A server that went away leaves the context's connection failed for good; a new
// server, or the same one restarted, needs a new connection, made abortably and put in
// the place of the old one. Never while a device still uses the old.
bool contextUsable(AudioSystem& audio)
{
    if (!audio.contextLive)
        return initContext(audio) == MA_SUCCESS;
    if (audio.pulse.contextGetState(audio.context.pulse.pPulseContext) == kContextReady)
        return true;
    void* mainloop = nullptr;
    void* context = nullptr;
    if (audio.deviceOpen || !connectAbortably(audio, mainloop, context))
        return false;
    disconnect(audio, audio.context.pulse.pMainLoop, audio.context.pulse.pPulseContext);
    audio.context.pulse.pMainLoop = mainloop;
    audio.context.pulse.pPulseContext = context;
    return true;
}

}  // namespace

// Null only when libpulse cannot be loaded: a system without it has no audio server to
// wait for. A server that does not answer yet is looked for again at every listing.
AudioSystem* openAudioSystem(CaptureShared& shared)
{
    auto* audio = new AudioSystem(shared);
    if (!audio->pulse.load()) {
        delete audio;
        return nullptr;
    }
    try {
        audio->watch = std::thread(watchServerWaits, audio);
    } catch (const std::system_error&) {
        audio->pulse.unload();
        delete audio;
        return nullptr;
    }
    workerAudio = audio;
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
    workerAudio = nullptr;
    audio->pulse.unload();
    delete audio;
}

ma_result listCaptureDevices(AudioSystem& audio, ma_device_info** infos, ma_uint32* count)
{
    if (audio.aborted.load() || !contextUsable(audio))
        return MA_ERROR;
    ServerWait wait(audio);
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
        ServerWait wait(audio);
        audio.opening = true;
        audio.openingMainloop = audio.openingContext = nullptr;
        result = ma_device_init(&audio.context, &config, &device);
        audio.opening = false;
    }
    if (result != MA_SUCCESS) {
        if (audio.openingContext != nullptr) {
            audio.pulse.contextDisconnect(audio.openingContext);
            audio.pulse.contextUnref(audio.openingContext);
        }
        if (audio.openingMainloop != nullptr)
            audio.pulse.mainloopFree(audio.openingMainloop);
        return result;
    }

    // An ordinary user on a desktop is refused and gets real-time scheduling through
    // rtkit instead, asked here on the worker thread since it waits on the system bus.
    sched_param param{};
    param.sched_priority = kCaptureThreadPriority;
    // Named, so that tools can find the capture thread among the host's.
    pthread_setname_np(device.thread, "lz3 capture");
    if (pthread_setschedparam(device.thread, SCHED_FIFO, &param) != 0)
        requestRealtimeFromRtkit(device.thread, kCaptureThreadPriority);

    // The device thread does not run the main loop before the start.
    void* stream = device.pulse.pStreamCapture;
    audio.pulse.setStateCallback(stream, onStreamState, &device);
    if (entry<StreamGetState>(audio.context.pulse.pa_stream_get_state)(stream) != kStreamReady) {
        audio.pulse.setStateCallback(stream, nullptr, nullptr);
        ma_device_uninit(&device);
        return MA_ERROR;
    }
    {
        ServerWait wait(audio);
        result = ma_device_start(&device);
    }
    if (result != MA_SUCCESS) {
        audio.pulse.setStateCallback(stream, nullptr, nullptr);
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
        ServerWait wait(audio);
        ma_device_stop(&device);
    }
    // The device thread is idle now and runs the main loop no more.
    audio.pulse.setStateCallback(device.pulse.pStreamCapture, nullptr, nullptr);
    ma_device_uninit(&device);
    audio.deviceOpen = false;
}

// The server hands a record stream over a fragment at a time, so a fragment is what it
// holds back at times (measured with bench/delivery_probe on a virtual LZ-3, PulseAudio
// 16: fragments of 512 frames, 11.6 ms; over ten quiet minutes the latest delivery
// within each 10 s came 4.6 ms behind the course at the median, 9.1 ms at the 90th
// percentile, 20.7 ms at most). The rest of the buffer is room against
// loss that costs no latency: the server sends what it has as soon as it has it.
// PipeWire's PulseAudio server hands over its graph's quantum instead (240 frames at a
// quantum of 256), yet was seen 9 to 11 ms late as often: never less than a PulseAudio
// fragment, or the first seconds run dry.
uint32_t heldBackFrames(const ma_device& device)
{
    constexpr uint32_t kLeastHeldBackFrames = 512;
    return std::max(device.capture.internalPeriodSizeInFrames, kLeastHeldBackFrames);
}

// Now and then the server hands a fragment over much later than its course: in idle
// 2- to 5-minute runs of a virtual LZ-3 on PulseAudio 16 (bench/real_run.sh, as root
// and as an ordinary user), every run met one such delivery, 11 to 46 ms late, between
// 10 s and 166 s in, with no processor standing still at that moment. 1800 frames (41
// ms) and the reader's margin of a quarter cover 51 ms from the first block: 46 ms late
// and the fragment's own swing around the course.
uint32_t startLateFrames(const ma_device& /*device*/)
{
    return 1800;
}

}  // namespace DISTRHO

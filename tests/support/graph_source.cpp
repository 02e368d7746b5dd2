// A virtual LZ-3 on PipeWire that the graph clocks, as a USB device's source is: a
// stream node of media class Audio/Source whose process callback fills each cycle's
// buffer with the next frames of a known signal. Nothing paces it but the graph, so
// the signal it hands over has no breaks of its own (a pipe source fed by a writer on
// another clock has).
//
//   graph_source NAME [GAIN] [--frequency HZ] [--impulses LOG] [--description TEXT]
//
// Plays, at 44100 Hz, the sine writer's signal: left = GAIN * kLeftLevel * sin(2 pi HZ
// n / 44100), right = GAIN * kRightLevel * the same (HZ 997 unless given); or with
// --impulses, silence with one impulse (GAIN * 0.9 on both channels) at the start of
// every second, and a line per impulse appended to LOG:
//   impulse FRAME MONOTONIC_NS MONOTONIC_RAW_NS
// taken in the cycle that hands the impulse to the graph, with the impulse's place in
// the buffer added as time. The node is named NAME, described as TEXT ("Orbask Selvora
// LZ-3 Analog Stereo"). The process callback runs on PipeWire's data thread, at the
// real-time priority its rt module grants; it writes no file and takes no lock (the
// main thread writes the log). Ends on SIGTERM or SIGINT.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include "sine_signal.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr double kImpulseLevel = 0.9;
constexpr uint64_t kFramesPerImpulse = kRate;
constexpr uint32_t kLogSlots = 64;  // impulses not yet written: a minute's worth
constexpr uint32_t kLogMillis = 100;

struct Options {
    const char* name = nullptr;
    const char* description = "Orbask Selvora LZ-3 Analog Stereo";
    double gain = 1.0;
    uint32_t hz = 997;
    const char* impulseLog = nullptr;
};

struct SentImpulse {
    uint64_t frame;
    int64_t monotonic, raw;
};

struct Source {
    Options options;
    std::FILE* log = nullptr;
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    uint64_t frame = 0;  // data thread only
    // Impulses from the data thread to the main thread: single producer, single
    // consumer; each side publishes its own index with release after the slots.
    SentImpulse sent[kLogSlots];
    std::atomic<uint32_t> sentWrite{0}, sentRead{0};
};

int64_t clockNanos(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void onProcess(void* data)
{
    auto& s = *static_cast<Source*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(s.stream);
    if (b == nullptr)
        return;
    spa_data& d = b->buffer->datas[0];
    auto* out = static_cast<float*>(d.data);
    if (out == nullptr)
        return;
    const uint32_t stride = sizeof(float) * kChannels;
    uint32_t frames = d.maxsize / stride;
    if (b->requested != 0 && b->requested < frames)
        frames = uint32_t(b->requested);

    const bool impulses = s.log != nullptr;
    const int64_t monotonic = impulses ? clockNanos(CLOCK_MONOTONIC) : 0;
    const int64_t raw = impulses ? clockNanos(CLOCK_MONOTONIC_RAW) : 0;
    for (uint32_t i = 0; i < frames; ++i, ++s.frame) {
        if (!impulses) {
            out[2 * i] = float(lz3test::sineSample(s.frame, s.options.gain * lz3test::kLeftLevel, s.options.hz));
            out[2 * i + 1] = float(lz3test::sineSample(s.frame, s.options.gain * lz3test::kRightLevel, s.options.hz));
            continue;
        }
        const bool impulse = s.frame % kFramesPerImpulse == 0;
        out[2 * i] = out[2 * i + 1] = float(impulse ? s.options.gain * kImpulseLevel : 0.0);
        const uint32_t w = s.sentWrite.load(std::memory_order_relaxed);
        if (impulse && w - s.sentRead.load(std::memory_order_acquire) < kLogSlots) {
            const int64_t offset = int64_t(std::llround(i * 1e9 / kRate));
            s.sent[w % kLogSlots] = {s.frame, monotonic + offset, raw + offset};
            s.sentWrite.store(w + 1, std::memory_order_release);
        }
    }
    d.chunk->offset = 0;
    d.chunk->stride = int32_t(stride);
    d.chunk->size = frames * stride;
    pw_stream_queue_buffer(s.stream, b);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto& s = *static_cast<Source*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "graph_source: the stream failed: %s\n", error != nullptr ? error : "unknown error");
        pw_main_loop_quit(s.loop);
    }
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.process = onProcess;
    return events;
}();

void writeLog(void* data, uint64_t)
{
    auto& s = *static_cast<Source*>(data);
    uint32_t r = s.sentRead.load(std::memory_order_relaxed);
    const uint32_t w = s.sentWrite.load(std::memory_order_acquire);
    for (; r != w; ++r) {
        const SentImpulse& i = s.sent[r % kLogSlots];
        std::fprintf(s.log, "impulse %llu %lld %lld\n", static_cast<unsigned long long>(i.frame),
                     static_cast<long long>(i.monotonic), static_cast<long long>(i.raw));
    }
    s.sentRead.store(r, std::memory_order_release);
    std::fflush(s.log);
}

void quit(void* data, int)
{
    pw_main_loop_quit(static_cast<Source*>(data)->loop);
}

bool parse(int argc, char** argv, Options& options)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--frequency" && hasValue) {
            if (!lz3test::parseFrequency(argv[++i], options.hz))
                return false;
        } else if (arg == "--impulses" && hasValue) {
            options.impulseLog = argv[++i];
        } else if (arg == "--description" && hasValue) {
            options.description = argv[++i];
        } else if (arg.compare(0, 2, "--") == 0) {
            return false;
        } else if (positional == 0) {
            options.name = argv[i];
            ++positional;
        } else if (positional == 1) {
            if (!lz3test::parseNumber(argv[i], options.gain) || options.gain < 0)
                return false;
            ++positional;
        } else {
            return false;
        }
    }
    return options.name != nullptr && *options.name != '\0';
}

// Makes the source's stream node and runs until told to stop; the exit status.
int play(Source& s, pw_core* core)
{
    s.stream = pw_stream_new(core, s.options.name,
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME, s.options.name,
                                               PW_KEY_NODE_DESCRIPTION, s.options.description, nullptr));
    if (s.stream == nullptr) {
        std::fprintf(stderr, "graph_source: cannot make the stream: %s\n", std::strerror(errno));
        return 1;
    }
    spa_hook listener{};
    pw_stream_add_listener(s.stream, &listener, &kStreamEvents, &s);

    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = kChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int connected = pw_stream_connect(
        s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
    if (connected < 0)
        std::fprintf(stderr, "graph_source: cannot connect the stream: %s\n", std::strerror(-connected));
    else
        pw_main_loop_run(s.loop);
    pw_stream_destroy(s.stream);
    return connected < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Source s;
    if (!parse(argc, argv, s.options)) {
        std::fprintf(stderr, "usage: graph_source NAME [GAIN] [--frequency HZ] [--impulses LOG] [--description TEXT]\n"
                             "  HZ a whole number below 22050 (997)\n");
        return 2;
    }
    if (s.options.impulseLog != nullptr && (s.log = std::fopen(s.options.impulseLog, "a")) == nullptr) {
        std::fprintf(stderr, "graph_source: cannot write %s: %s\n", s.options.impulseLog, std::strerror(errno));
        return 1;
    }

    pw_init(&argc, &argv);
    s.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(s.loop);
    pw_loop_add_signal(loop, SIGTERM, quit, &s);
    pw_loop_add_signal(loop, SIGINT, quit, &s);
    spa_source* logTimer = nullptr;
    if (s.log != nullptr) {
        logTimer = pw_loop_add_timer(loop, writeLog, &s);
        timespec every{0, long(kLogMillis) * 1000000};
        pw_loop_update_timer(loop, logTimer, &every, &every, false);
    }

    // client-rt.conf loads PipeWire's rt module: the data thread, which runs onProcess,
    // gets the real-time scheduling that the server's own data thread has.
    pw_context* context = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw_core* core = context != nullptr ? pw_context_connect(context, nullptr, 0) : nullptr;
    int status = 0;
    if (core == nullptr) {
        std::fprintf(stderr, "graph_source: cannot reach the PipeWire server: %s\n", std::strerror(errno));
        status = 1;
    } else {
        status = play(s, core);
        pw_core_disconnect(core);
    }
    if (context != nullptr)
        pw_context_destroy(context);
    if (logTimer != nullptr)
        writeLog(&s, 0);
    pw_main_loop_destroy(s.loop);
    pw_deinit();
    if (s.log != nullptr)
        std::fclose(s.log);
    return status;
}

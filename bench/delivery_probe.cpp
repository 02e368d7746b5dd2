// Measures how the platform's audio system hands a virtual LZ-3's capture over to the
// plug-in: the device is opened through the plug-in's own audio-system profile, with
// the worker's settings, and each callback's time and frame count are kept. Prints how
// far delivery falls behind its steady course (the fall the reader's target has to
// cover), per percentile, the callback sizes and the gaps between handovers and, with
// the writer's impulse log, how long each impulse took from the writer to the callback.
// Run inside a session with a virtual LZ-3 (scripts/pulse_session.sh, or
// pipewire_session.sh), natively or the Windows build under Wine:
//
//   delivery_probe SECONDS [--impulses LOG] [--trace FILE]
//
// --trace writes the calls after the first second for the drift simulator to replay
// (drift_sim --trace, the reader's table): compactly, a line per handover (see
// writeCompactTrace); with --impulses "call NANOS FRAMES COURSE" a call, COURSE being
// when the writer's course reached the call's first frame.
//
// Built for both platforms; the times are the steady clock's (Wine's performance
// counter reads CLOCK_MONOTONIC_RAW, which the writer logs beside CLOCK_MONOTONIC).
#include <miniaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_profile.h"
#include "capture_shared.h"
#include "capture_worker.h"

using namespace DISTRHO;

namespace {

constexpr char kProduct[] = "Orbask Selvora LZ-3";
constexpr float kImpulseThreshold = 0.45f;
// What the stream hands over in its first moments is old (the source's backlog), so
// the course is measured from then on.
constexpr double kSettleSeconds = 1.0;
constexpr double kCourseSeconds = 10.0;

struct Call {
    int64_t nanos;
    uint32_t frames;
    int32_t impulseAt;  // frame of the call that starts an impulse, or -1
};

// Sized up front: the callback never allocates.
struct Capture {
    std::vector<Call> calls;
    std::atomic<size_t> used{0};
    bool high = false;
};

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void onFrames(ma_device* device, void*, const void* input, ma_uint32 count)
{
    auto& c = *static_cast<Capture*>(device->pUserData);
    const int64_t t = nowNanos();
    const size_t at = c.used.load(std::memory_order_relaxed);
    if (at >= c.calls.size() || input == nullptr)
        return;
    const float* in = static_cast<const float*>(input);
    int32_t impulseAt = -1;
    for (ma_uint32 i = 0; i < count; ++i) {
        const bool high = in[2 * i] > kImpulseThreshold;
        if (high && !c.high && impulseAt < 0)
            impulseAt = int32_t(i);
        c.high = high;
    }
    c.calls[at] = {t, count, impulseAt};
    c.used.store(at + 1, std::memory_order_release);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[i];
}

void printPercentiles(const char* what, const std::vector<double>& values, const char* unit)
{
    std::printf("%s:", what);
    for (double p : {50.0, 90.0, 99.0, 99.9})
        std::printf(" p%g %.2f", p, percentile(values, p));
    std::printf(" max %.2f %s (%zu)\n", values.empty() ? NAN : *std::max_element(values.begin(), values.end()), unit,
                values.size());
}

// The writer's impulses: the time each left the writer, on the clock this platform's
// steady clock reads.
std::vector<int64_t> readImpulseLog(const char* path)
{
    std::vector<int64_t> times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        unsigned long long frame;
        long long monotonic, raw;
        if (fields >> word >> frame >> monotonic >> raw && word == "impulse")
#ifdef _WIN32
            times.push_back(raw);
#else
            times.push_back(monotonic);
#endif
    }
    return times;
}

// The compact trace (a few tens of KB a minute): a line per handover, the callbacks
// that came within kTogetherMicros of its first taken as one of all their frames (the
// writer takes any count): microseconds since the line before, then the frames when
// they differ from the line before. Times are rounded once, from the first call, so
// the steps add up to the recorded times.
constexpr long long kTogetherMicros = 200;

void writeCompactTrace(std::FILE* trace, const std::vector<Call>& calls, size_t first, size_t n)
{
    std::fprintf(trace, "lz3trace 1\n");
    const auto micros = [&](size_t i) { return (calls[i].nanos - calls[first].nanos + 500) / 1000; };
    long long before = 0;
    uint32_t framesBefore = 0;
    for (size_t i = first; i < n;) {
        uint32_t frames = 0;
        size_t next = i;
        for (; next < n && micros(next) - micros(i) <= kTogetherMicros; ++next)
            frames += calls[next].frames;
        std::fprintf(trace, "%lld", micros(i) - before);
        if (frames != framesBefore)
            std::fprintf(trace, " %u", frames);
        std::fprintf(trace, "\n");
        before = micros(i);
        framesBefore = frames;
        i = next;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* impulseLog = nullptr;
    const char* tracePath = nullptr;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        (flag == "--impulses" ? impulseLog : flag == "--trace" ? tracePath : impulseLog) = argv[i + 1];
    }
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: delivery_probe SECONDS [--impulses LOG] [--trace FILE]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    auto shared = std::make_unique<CaptureShared>();
    AudioSystem* audio = openAudioSystem(*shared);
    if (audio == nullptr) {
        std::fprintf(stderr, "delivery_probe: no audio system\n");
        return 1;
    }
    ma_device_info* infos = nullptr;
    ma_uint32 count = 0;
    const ma_device_info* lz3 = nullptr;
    for (int attempt = 0; attempt < 50 && lz3 == nullptr; ++attempt) {
        if (listCaptureDevices(*audio, &infos, &count) == MA_SUCCESS)
            for (ma_uint32 i = 0; i < count && lz3 == nullptr; ++i)
                if (std::string(infos[i].name).find(kProduct) != std::string::npos)
                    lz3 = &infos[i];
        if (lz3 == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (lz3 == nullptr) {
        std::fprintf(stderr, "delivery_probe: no LZ-3 listed\n");
        closeAudioSystem(audio);
        return 1;
    }

    Capture capture;
    capture.calls.resize(size_t(seconds * 44100.0 / 16.0) + 1000);
    ma_device device{};
    if (openCapture(*audio, device, lz3CaptureConfig(&lz3->id, onFrames, &capture)) != MA_SUCCESS) {
        std::fprintf(stderr, "delivery_probe: the LZ-3 does not open\n");
        closeAudioSystem(audio);
        return 1;
    }
    const uint32_t reported = heldBackFrames(device);
    const uint32_t startLate = startLateFrames(device);
    const uint32_t period = device.capture.internalPeriodSizeInFrames;
    const uint32_t periods = device.capture.internalPeriods;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    closeCapture(*audio, device);
    closeAudioSystem(audio);

    const size_t n = capture.used.load(std::memory_order_acquire);
    std::printf("granted: %u x %u frames, reported held back %u frames (%.1f ms), late at the start %u frames (%.1f ms)\n",
                periods, period, reported, reported * 1e3 / kDeviceRate, startLate, startLate * 1e3 / kDeviceRate);
    if (n < 100) {
        std::printf("calls: %zu, too few to measure\n", n);
        return 1;
    }
    const auto& calls = capture.calls;
    const int64_t start = calls.front().nanos + int64_t(kSettleSeconds * 1e9);
    size_t first = 0;
    while (first < n && calls[first].nanos < start)
        ++first;

    // The steady course, per stretch of kCourseSeconds: frames at the nominal rate from
    // the stretch's earliest arrival, so that a call's lateness is how long after that
    // course its last frame arrived. Stretches keep a writer that lost time (and started
    // its schedule afresh) from tilting the course of the whole run.
    std::vector<double> lateMs, windowMaxMs, sizes, gapMs;
    double frames = 0.0;
    std::vector<double> behind(n);
    for (size_t i = 0; i < n; ++i) {
        frames += calls[i].frames;
        behind[i] = double(calls[i].nanos - calls[0].nanos) * 1e-9 - frames / kDeviceRate;
    }
    for (size_t from = first; from < n;) {
        size_t to = from;
        while (to < n && calls[to].nanos - calls[from].nanos < int64_t(kCourseSeconds * 1e9))
            ++to;
        const double earliest = *std::min_element(behind.begin() + from, behind.begin() + to);
        double most = 0.0;
        for (size_t i = from; i < to; ++i) {
            lateMs.push_back((behind[i] - earliest) * 1e3);
            most = std::max(most, lateMs.back());
        }
        windowMaxMs.push_back(most);
        from = to;
    }
    for (size_t i = first; i < n; ++i) {
        sizes.push_back(calls[i].frames);
        if (i > first && calls[i].nanos - calls[i - 1].nanos > 1000000)
            gapMs.push_back(double(calls[i].nanos - calls[i - 1].nanos) * 1e-6);
    }
    const double span = double(calls[n - 1].nanos - calls[first].nanos) * 1e-9;
    double counted = 0.0;
    for (size_t i = first + 1; i < n; ++i)
        counted += calls[i].frames;
    std::printf("calls: %zu over %.1f s, %.1f frames/s\n", n - first, span, counted / span);
    printPercentiles("callback frames", sizes, "frames");
    printPercentiles("gaps between handovers (> 1 ms)", gapMs, "ms");
    printPercentiles("lateness behind the course", lateMs, "ms");
    printPercentiles("most lateness per 10 s", windowMaxMs, "ms");

    // When the writer's course reached each call's first frame, from the impulse before
    // it (before the first impulse, from the first): a writer that lost time moves it.
    std::vector<double> courseOfCall(n, NAN);
    if (impulseLog != nullptr) {
        // Each frame is due when the writer's course reaches it: an impulse frame when
        // the writer logged it, the frames after it one device period each later. A
        // frame's delay is how long after that it reached the callback; the first frame
        // a call brings waited longest, so the calls' first frames give the most.
        const std::vector<int64_t> sent = readImpulseLog(impulseLog);
        std::vector<double> impulseMs, delayMs, windowDelayMs;
        size_t next = 0;
        bool anchored = false;
        double anchorFrame = 0.0, anchorSeconds = 0.0;
        double before = 0.0, windowMost = -1e9;
        int64_t windowStart = calls[first].nanos;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(calls[i].nanos) * 1e-9;
            if (anchored && i >= first) {
                delayMs.push_back((t - (anchorSeconds + (before - anchorFrame) / kDeviceRate)) * 1e3);
                windowMost = std::max(windowMost, delayMs.back());
                if (calls[i].nanos - windowStart >= int64_t(kCourseSeconds * 1e9)) {
                    windowDelayMs.push_back(windowMost);
                    windowMost = -1e9;
                    windowStart = calls[i].nanos;
                }
            }
            if (calls[i].impulseAt >= 0) {
                while (next + 1 < sent.size() && sent[next + 1] <= calls[i].nanos)
                    ++next;
                if (next < sent.size() && sent[next] <= calls[i].nanos) {
                    anchored = true;
                    anchorFrame = before + calls[i].impulseAt;
                    anchorSeconds = double(sent[next]) * 1e-9;
                    if (i >= first)
                        impulseMs.push_back(double(calls[i].nanos - sent[next]) * 1e-6);
                }
            }
            if (anchored)
                courseOfCall[i] = anchorSeconds + (before - anchorFrame) / kDeviceRate;
            before += calls[i].frames;
        }
        // Calls before the first impulse take its course.
        size_t firstAnchored = 0;
        while (firstAnchored < n && std::isnan(courseOfCall[firstAnchored]))
            ++firstAnchored;
        for (size_t i = firstAnchored; i-- > 0;)
            if (firstAnchored < n)
                courseOfCall[i] = courseOfCall[i + 1] - calls[i].frames / double(kDeviceRate);
        printPercentiles("impulse from writer to callback", impulseMs, "ms");
        printPercentiles("first frame of a call, from its course to the callback", delayMs, "ms");
        printPercentiles("most of those per 10 s", windowDelayMs, "ms");
    }
    if (tracePath != nullptr) {
        std::FILE* trace = std::fopen(tracePath, "wb");  // the same line ends on Windows
        if (trace == nullptr) {
            std::perror("delivery_probe: trace");
            return 1;
        }
        if (impulseLog != nullptr) {
            for (size_t i = first; i < n; ++i) {
                std::fprintf(trace, "call %lld %u", (long long)calls[i].nanos, calls[i].frames);
                if (!std::isnan(courseOfCall[i]))
                    std::fprintf(trace, " %lld", (long long)std::llround(courseOfCall[i] * 1e9));
                std::fprintf(trace, "\n");
            }
        } else {
            writeCompactTrace(trace, calls, first, n);
        }
        std::fclose(trace);
    }
    return 0;
}

/*
 * Plays one case on a single simulated timeline, where a capture callback fills a ring with
 * numbered frames and a resampling reader empties it. The loop takes the earliest of three things:
 * the edge of a window, a handover of the device, or a call of the host. Writer and reader share
 * one CaptureShared, and the loop calls them in turn on one thread. Around each read the reader's
 * counters are sampled, and their increments go to the judge with the samples. The totals are
 * collected once the host's clock passes the end of the case.
 */
#include "judged_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "reader_policy.h"
#include "ring.h"

namespace DISTRHO::drift {

namespace {

// The counters start half a minute before they wrap, so every run of a minute or more
// crosses 2^32.
constexpr uint32_t kStartIndex = 0u - 30u * kDeviceRate;

// A span of numbered frames, a ring's worth beyond so that a callback of up to a ring
// of frames is one contiguous read from any frame on.
class NumberedSource {
public:
    NumberedSource() : frames_(size_t(kNumberSpan + kRingFrames) * kDeviceChannels)
    {
        // Numbers wrap at kNumberSpan, so the tail repeats the start: frame 65536 carries number 0
        // again, and a read that begins at 65535 runs on without a break.
        for (uint64_t n = 0; n < kNumberSpan + kRingFrames; ++n)
            numberFrame(n, frames_[2 * n], frames_[2 * n + 1]);
    }

    // Valid for kRingFrames frames from the returned pointer, so callers must cap their reads at
    // that. A first of 65537 gives frame 1.
    const float* frames(uint64_t first) const { return &frames_[(first % kNumberSpan) * kDeviceChannels]; }

private:
    std::vector<float> frames_;
};

const NumberedSource& numberedSource()
{
    // Built on the first call and only read afterwards, so later runs reuse the one table.
    static const NumberedSource source;
    return source;
}

bool within(const std::vector<Window>& windows, double t)
{
    // Half open, so asking at an edge's own time gives the state after it: for a window from 10 to
    // 20, 10 is inside and 20 is outside.
    return std::any_of(windows.begin(), windows.end(), [t](const Window& w) { return t >= w.start && t < w.end; });
}

double hostJitter(const HostSetting& host)
{
    // In seconds, half a block but at most 1 ms: 64 frames at 44100 give 0.73 ms, while 512 at
    // 48000 would give 5.3 ms and are capped.
    return std::min(0.001, 0.5 * host.frames / host.rate);
}

}  // namespace

JudgedRun runJudged(const JudgedCase& c)
{
    auto shared = std::make_unique<CaptureShared>();
    CaptureShared& s = *shared;
    ReaderState reader;
    auto device = std::make_unique<ma_device>();
    // The callback is handed only the device, so this pointer is its way to the shared state.
    device->pUserData = shared.get();
    s.writeIndex.store(kStartIndex);
    s.readIndex.store(kStartIndex);
    s.deviceSerial.store(1);

    const DeviceClock clock{kDeviceRate * (1.0 + c.offsetPpm * 1e-6)};
    HostClock host(c.host.rate, c.host.frames, hostJitter(c.host), c.bounce, mixSeed(c.seed, 2), c.hostStalls);
    const NumberedSource& source = numberedSource();
    const double ratio = double(kDeviceRate) / c.host.rate;
    FrameJudge judge(ratio, kTrimLimit);

    // The device is open unless the reader is off or the device is closed. It opens as
    // the worker opens it: what it reports, then the stream's generation; it closes as
    // the worker closes it: no stream, and a new generation unless one was started
    // since the open (a deactivate starts one itself).
    std::vector<double> edges;
    for (const Window& w : c.readerOff)
        edges.insert(edges.end(), {w.start, w.end});
    for (const Window& w : c.deviceClosed)
        edges.insert(edges.end(), {w.start, w.end});
    // Equal edges do no harm: the state is worked out afresh from the windows at each one, so the
    // second finds nothing to change.
    std::sort(edges.begin(), edges.end());
    size_t nextEdge = 0;
    bool open = false;
    uint32_t openSerial = 0;
    unsigned opened = 0;
    std::unique_ptr<Delivery> delivery;
    Handover handover{};
    const auto openDevice = [&](double at) {
        const DeviceReport report = c.report.value_or(modelReport(c.model));
        s.heldBackFrames.store(report.heldBack);
        s.startLateFrames.store(report.startLate);
        openSerial = s.resetSerial.load();
        s.streamSerial.store(openSerial);
        delivery = withStalls(startingAt(makeDelivery(c.model, DeviceClock{clock.rate}, mixSeed(c.seed, 10 + opened),
                                                      c.lateHandovers, {}, c.trace),
                                         at),
                              c.lateDeliveries);
        ++opened;
        // The next handover is fetched ahead, so while the device is open its time can be weighed
        // against the host's next call.
        handover = delivery->next();
        open = true;
    };
    const auto closeDevice = [&] {
        s.streamSerial.store(0);
        if (s.resetSerial.load() == openSerial)
            s.resetSerial.fetch_add(1);
        delivery.reset();
        open = false;
    };
    bool active = !within(c.readerOff, 0.0);
    if (active && !within(c.deviceClosed, 0.0))
        openDevice(0.0);

    JudgedRun out;
    std::vector<float> left(c.host.frames), right(c.host.frames);
    float* const outputs[2] = {left.data(), right.data()};
    std::vector<double> targetSum;
    std::vector<uint32_t> targetCalls;
    bool played = false;
    uint64_t captured = 0;

    for (;;) {
        const double now = host.nextCall();
        const double edge = nextEdge < edges.size() ? edges[nextEdge] : INFINITY;
        const double due = open ? handover.time : INFINITY;
        if (std::min(edge, due) <= now) {
            // On a tie the edge goes first, so a device that closes at the moment of a handover no
            // longer delivers it.
            if (edge <= due) {
                ++nextEdge;
                const bool wasActive = active;
                active = !within(c.readerOff, edge);
                // Must come before closeDevice: the moved serial no longer equals openSerial, so
                // closing does not start a second generation.
                if (wasActive && !active)
                    s.resetSerial.fetch_add(1);  // the plug-in's deactivate
                const bool wantOpen = active && !within(c.deviceClosed, edge);
                if (open && !wantOpen)
                    closeDevice();
                else if (!open && wantOpen)
                    openDevice(edge);
                continue;
            }
            for (uint32_t p = 0; p < handover.periods; ++p) {
                const uint32_t w = s.writeIndex.load();
                // The numbered source guarantees only a ring's worth of contiguous frames.
                const uint32_t frames = std::min(handover.frames, kRingFrames);
                onCaptureFrames(device.get(), nullptr, source.frames(captured), frames);
                captured += frames;
                // What the write index did not advance by was dropped: 480 handed over and 400
                // written count 80. The unsigned difference holds across the wrap, and captured
                // still moves by 480, so the loss shows as a gap in the numbers.
                out.droppedFrames += frames - (s.writeIndex.load() - w);
            }
            handover = delivery->next();
            continue;
        }
        if (now >= c.seconds)
            break;
        if (!active) {
            host.advance();
            continue;
        }

        const uint32_t underruns = s.statUnderruns.load(), skips = s.statSkips.load(),
                       restarts = s.statRestarts.load();
        readResampled(s, reader, outputs, c.host.frames, c.host.rate);
        const BlockCounts counts{s.statUnderruns.load() - underruns, s.statSkips.load() - skips,
                                 s.statRestarts.load() - restarts};
        judge.judge(left.data(), right.data(), c.host.frames, counts, now);
        for (uint32_t i = 0; i < counts.underruns; ++i)
            out.underrunTimes.push_back(now);
        for (uint32_t i = 0; i < counts.skips; ++i)
            out.skipTimes.push_back(now);

        // Latches at the first nonzero target, so later silence still counts in the means.
        played = played || s.statTarget.load() != 0;
        if (played) {
            const auto second = size_t(now);
            if (targetSum.size() <= second) {
                targetSum.resize(second + 1, 0.0);
                targetCalls.resize(second + 1, 0);
            }
            targetSum[second] += s.statTarget.load();
            ++targetCalls[second];
        }
        host.advance();
    }

    out.tally = judge.tally();
    out.events = judge.events();
    out.firstFault = judge.firstFault();
    out.underruns = s.statUnderruns.load();
    out.skips = s.statSkips.load();
    out.restarts = s.statRestarts.load();
    // A second without calls, such as one with the reader off, has no mean and becomes NaN rather
    // than a division by zero.
    for (size_t i = 0; i < targetSum.size(); ++i)
        out.targetPerSecond.push_back(targetCalls[i] ? targetSum[i] / targetCalls[i] : NAN);
    return out;
}

}  // namespace DISTRHO::drift

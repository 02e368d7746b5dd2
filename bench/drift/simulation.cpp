#include "simulation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ring.h"
#include "target.h"

namespace DISTRHO::drift {

namespace {

// The counters start half a minute before they wrap, so every run crosses 2^32.
constexpr uint32_t kStartIndex = 0u - 30u * kDeviceRate;

// Device audio that is never exactly zero, so silent output frames can be counted.
class Source {
public:
    Source() : frames_((kLength + kRingFrames) * kDeviceChannels)
    {
        for (uint32_t i = 0; i < kLength + kRingFrames; ++i) {
            frames_[2 * i] = float(0.5 + 0.25 * std::sin(0.0142 * (i % kLength)));
            frames_[2 * i + 1] = float(0.5 + 0.25 * std::cos(0.0142 * (i % kLength)));
        }
    }

    // Up to a ring's worth of frames from device frame `first` on.
    const float* frames(uint64_t first) const { return &frames_[(first % kLength) * kDeviceChannels]; }

private:
    static constexpr uint32_t kLength = 32 * kPeriodFrames;
    std::vector<float> frames_;
};

// Host calls: up to 1 ms late, and never more than half a block period.
double hostJitter(const HostSetting& host)
{
    return std::min(0.001, 0.5 * host.frames / host.rate);
}

uint32_t countSilent(const float* samples, uint32_t frames)
{
    return uint32_t(std::count(samples, samples + frames, 0.0f));
}

}  // namespace

const char* scenarioName(Scenario scenario)
{
    switch (scenario) {
    case Scenario::Plain: return "plain";
    case Scenario::Stalls: return "stalls";
    case Scenario::Bounce: return "bounce";
    }
    return "?";
}

CaseResult simulate(const Case& c, double seconds, uint64_t seed)
{
    auto shared = std::make_unique<CaptureShared>();
    ReaderState reader;
    auto device = std::make_unique<ma_device>();  // value-initialised: all zero
    device->pUserData = shared.get();
    shared->writeIndex.store(kStartIndex);
    shared->readIndex.store(kStartIndex);
    // As the worker opens a device: what it reports, then the stream's generation.
    const DeviceReport report = modelReport(c.model);
    shared->heldBackFrames.store(report.heldBack);
    shared->startLateFrames.store(report.startLate);
    shared->deviceSerial.store(1);
    shared->streamSerial.store(shared->resetSerial.load());

    const DeviceClock clock{kDeviceRate * (1.0 + c.offsetPpm * 1e-6)};
    const std::vector<Stall> stalls =
        c.scenario == Scenario::Stalls ? makeStalls(seconds, c.stallsPerHour, mixSeed(seed, 3)) : std::vector<Stall>{};
    const Bounce bounce = c.scenario == Scenario::Bounce ? c.bounce : Bounce{};
    std::vector<Upset> upsets;
    for (const Stall& stall : stalls)
        upsets.push_back({stall.start, stall.start + stall.seconds});
    if (bounce.seconds > 0)
        upsets.push_back({bounce.start, bounce.start + bounce.seconds});

    const std::unique_ptr<Delivery> delivery =
        makeDelivery(c.model, clock, mixSeed(seed, 1), c.lateHandovers, stalls, c.trace);
    std::vector<MachineStall> machineStalls;
    if (c.trace != nullptr)
        for (const MachineStall& stall : c.trace->stalls)
            machineStalls.push_back({stall.start * kDeviceRate / clock.rate, stall.end * kDeviceRate / clock.rate});
    HostClock host(c.host.rate, c.host.frames, hostJitter(c.host), bounce, mixSeed(seed, 2), machineStalls);
    const Source source;
    Metrics metrics;

    std::vector<float> left(c.host.frames), right(c.host.frames);
    float* const outputs[2] = {left.data(), right.data()};
    // Device frames handed to the writer, those it stored (writeIndex - kStartIndex,
    // unwrapped) and those it refused on a full ring, which shift the device frame of
    // every later slot.
    uint64_t captured = 0, stored = 0, dropped = 0;
    // Handovers that carry their own course (a trace): first device frame, course.
    std::vector<std::pair<uint64_t, double>> courses;
    const auto courseOf = [&](uint64_t frame) {
        auto at = std::upper_bound(courses.begin(), courses.end(), std::make_pair(frame, double(INFINITY)));
        if (at == courses.begin())
            return clock.timeOfFrame(frame);
        --at;
        return at->second + double(frame - at->first) / clock.rate;
    };

    Handover handover = delivery->next();
    for (;;) {
        const double now = host.nextCall();
        if (handover.time <= now) {
            if (handover.course >= 0.0)
                courses.emplace_back(captured, handover.course);
            for (uint32_t p = 0; p < handover.periods; ++p) {
                const uint32_t w = shared->writeIndex.load();
                const uint32_t frames = std::min(handover.frames, kRingFrames);
                onCaptureFrames(device.get(), nullptr, source.frames(captured), frames);
                const uint32_t n = shared->writeIndex.load() - w;
                captured += frames;
                stored += n;
                dropped += frames - n;
            }
            handover = delivery->next();
            continue;
        }
        if (now >= seconds)
            break;

        CallRecord call{};
        call.time = now;
        call.frames = c.host.frames;
        call.hostRate = c.host.rate;
        const uint32_t r = shared->readIndex.load();
        call.fill = shared->writeIndex.load() - r;
        call.target = readerTarget(reader, c.host.frames, c.host.rate);
        call.primedBefore = reader.primed;

        readResampled(*shared, reader, outputs, c.host.frames, c.host.rate);

        const uint32_t rAfter = shared->readIndex.load();
        call.primedAfter = reader.primed;
        call.advance = rAfter - r;
        call.trim = reader.trim;
        call.latency = NAN;
        if (call.primedAfter) {
            // The next output frame, due when this block has played, reads this position.
            const uint64_t readFrame = stored - (shared->writeIndex.load() - rAfter) + dropped;
            const double captureTime = courseOf(readFrame) + reader.phase / clock.rate;
            call.latency = now + c.host.frames / c.host.rate - captureTime;
        } else {
            // A block that ends unprimed is the only kind with silence in it.
            call.silentFrames = countSilent(left.data(), c.host.frames);
        }
        metrics.record(call);
        host.advance();
    }
    return {metrics.summarize(upsets), dropped};
}

}  // namespace DISTRHO::drift

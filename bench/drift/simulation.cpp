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
    Source() : frames_(kLength * kDeviceChannels)
    {
        for (uint32_t i = 0; i < kLength; ++i) {
            frames_[2 * i] = float(0.5 + 0.25 * std::sin(0.0142 * i));
            frames_[2 * i + 1] = float(0.5 + 0.25 * std::cos(0.0142 * i));
        }
    }

    // A period starting at device frame `first`, a multiple of kPeriodFrames.
    const float* period(uint64_t first) const { return &frames_[(first % kLength) * kDeviceChannels]; }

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
    auto device = std::make_unique<ma_device>();  // value-initialised: all zero
    device->pUserData = shared.get();
    shared->writeIndex.store(kStartIndex);
    shared->readIndex.store(kStartIndex);
    // As the worker opens a device: what it reports, then the stream's generation.
    shared->heldBackFrames.store(modelHeldBackFrames(c.model));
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
        makeDelivery(c.model, clock, mixSeed(seed, 1), c.lateHandovers, stalls);
    HostClock host(c.host.rate, c.host.frames, hostJitter(c.host), bounce, mixSeed(seed, 2));
    const Source source;
    Metrics metrics;

    std::vector<float> left(c.host.frames), right(c.host.frames);
    float* const outputs[2] = {left.data(), right.data()};
    // Device frames handed to the writer, those it stored (writeIndex - kStartIndex,
    // unwrapped) and those it refused on a full ring, which shift the device frame of
    // every later slot.
    uint64_t captured = 0, stored = 0, dropped = 0;

    Handover handover = delivery->next();
    for (;;) {
        const double now = host.nextCall();
        if (handover.time <= now) {
            for (uint32_t p = 0; p < handover.periods; ++p) {
                const uint32_t w = shared->writeIndex.load();
                onCaptureFrames(device.get(), nullptr, source.period(captured), kPeriodFrames);
                const uint32_t n = shared->writeIndex.load() - w;
                captured += kPeriodFrames;
                stored += n;
                dropped += kPeriodFrames - n;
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
        call.target = readerTarget(*shared, c.host.frames, c.host.rate);
        call.primedBefore = shared->primed;

        readResampled(*shared, outputs, c.host.frames, c.host.rate);

        const uint32_t rAfter = shared->readIndex.load();
        call.primedAfter = shared->primed;
        call.advance = rAfter - r;
        call.trim = shared->rateTrim;
        call.latency = NAN;
        if (call.primedAfter) {
            // The next output frame, due when this block has played, reads this position.
            const uint64_t readFrame = stored - (shared->writeIndex.load() - rAfter) + dropped;
            const double captureTime = clock.timeOfFrame(readFrame) + shared->readPhase / clock.rate;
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

#include "delivery.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

namespace DISTRHO::drift {

namespace {

// One callback per period, as soon as the period is captured, up to 0.5 ms late.
class SmoothDelivery final : public Delivery {
public:
    SmoothDelivery(DeviceClock clock, uint64_t seed) : clock_(clock), rng_(seed) {}

    Handover next() override
    {
        ++period_;
        last_ = std::max(last_, clock_.timeOfFrame(period_ * kPeriodFrames) + rng_.uniform(0.0, kJitter));
        return {last_, 1};
    }

private:
    static constexpr double kJitter = 0.0005;
    DeviceClock clock_;
    Rng rng_;
    uint64_t period_ = 0;
    double last_ = 0.0;
};

// An audio server that collects 2 to 4 periods and hands them over together once the
// last of them is captured, up to 1 ms late.
class BurstDelivery final : public Delivery {
public:
    BurstDelivery(DeviceClock clock, uint64_t seed) : clock_(clock), rng_(seed) {}

    Handover next() override
    {
        const uint32_t periods = 2 + rng_.below(3);
        period_ += periods;
        last_ = std::max(last_, clock_.timeOfFrame(period_ * kPeriodFrames) + rng_.uniform(0.0, kJitter));
        return {last_, periods};
    }

private:
    static constexpr double kJitter = 0.001;
    DeviceClock clock_;
    Rng rng_;
    uint64_t period_ = 0;
    double last_ = 0.0;
};

// WASAPI's shared mode as measured under Wine: a 441-frame packet every 10 ms of device
// time, passed on as 128-frame callbacks, the remainder kept for the next packet. A
// handover comes up to 1 ms after its packet; now and then one comes 23 to 29 ms after
// the one before, one in ten of those 37 ms or more, and brings every packet completed
// by then.
class WasapiDelivery final : public Delivery {
public:
    WasapiDelivery(DeviceClock clock, uint64_t seed, LateHandovers late)
        : clock_(clock), rng_(seed), lateChance_(late.perMinute / kPacketsPerMinute),
          rareGapMax_(std::max(kRareGapMin, late.rareGapMax))
    {
    }

    Handover next() override
    {
        double time = packetDone(packet_) + rng_.uniform(0.0, kJitter);
        const double u = rng_.unit();
        if (u < lateChance_ * kRareGapShare)
            time = std::max(time, last_ + rng_.uniform(kRareGapMin, rareGapMax_));
        else if (u < lateChance_)
            time = std::max(time, last_ + rng_.uniform(kLateGapMin, kLateGapMax));
        last_ = std::max(last_, time);

        while (packetDone(packet_) <= last_) {
            pending_ += kPacketFrames;
            ++packet_;
        }
        const uint32_t periods = pending_ / kPeriodFrames;
        pending_ %= kPeriodFrames;
        return {last_, periods};
    }

private:
    static constexpr uint32_t kPacketFrames = 441;
    static constexpr double kJitter = 0.001;
    static constexpr double kPacketsPerMinute = 6000.0;
    static constexpr double kLateGapMin = 0.023;
    static constexpr double kLateGapMax = 0.029;
    static constexpr double kRareGapShare = 0.1;
    static constexpr double kRareGapMin = 0.037;

    double packetDone(uint64_t packet) const { return clock_.timeOfFrame((packet + 1) * kPacketFrames); }

    DeviceClock clock_;
    Rng rng_;
    double lateChance_;     // per handover
    double rareGapMax_;
    uint64_t packet_ = 0;   // the next packet not yet handed over
    uint32_t pending_ = 0;  // frames handed over by the device but not yet called back
    double last_ = 0.0;
};

// PipeWire's graph (pipewire-pulse) at a fixed quantum: one callback of a quantum's
// frames per cycle, up to 0.5 ms late; one cycle in kLateShare is handed over 9 to 11 ms
// late, as measured with a quantum of 256 (the cycles after it wait for it).
class QuantaDelivery final : public Delivery {
public:
    QuantaDelivery(DeviceClock clock, uint64_t seed) : clock_(clock), rng_(seed) {}

    Handover next() override
    {
        ++cycle_;
        double time = clock_.timeOfFrame(cycle_ * kQuantum) + rng_.uniform(0.0, kJitter);
        if (rng_.unit() < kLateShare)
            time += rng_.uniform(kLateMin, kLateMax);
        last_ = std::max(last_, time);
        return {last_, 1, kQuantum};
    }

private:
    static constexpr uint32_t kQuantum = 256;
    static constexpr double kJitter = 0.0005;
    static constexpr double kLateShare = 0.01;
    static constexpr double kLateMin = 0.009;
    static constexpr double kLateMax = 0.011;
    DeviceClock clock_;
    Rng rng_;
    uint64_t cycle_ = 0;
    double last_ = 0.0;
};

// Another delivery, later by a fixed time.
class ShiftedDelivery final : public Delivery {
public:
    ShiftedDelivery(std::unique_ptr<Delivery> inner, double seconds) : inner_(std::move(inner)), shift_(seconds) {}

    Handover next() override
    {
        Handover h = inner_->next();
        h.time += shift_;
        if (h.course >= 0.0)
            h.course += shift_;
        return h;
    }

private:
    std::unique_ptr<Delivery> inner_;
    double shift_;
};

// The recorded callbacks, replayed one by one; past the end, again from the start,
// one mean call interval after the last. A device clock off by some ppm shortens or
// stretches every interval.
class TraceDelivery final : public Delivery {
public:
    TraceDelivery(const Trace& trace, DeviceClock clock)
        : trace_(trace), scale_(double(kDeviceRateNominal) / clock.rate),
          loop_(trace.seconds() * (1.0 + 1.0 / double(trace.times.size())))
    {
    }

    Handover next() override
    {
        if (i_ == trace_.times.size()) {
            i_ = 0;
            ++round_;
        }
        const double shift = double(round_) * loop_;
        const Handover h{(trace_.times[i_] + shift) * scale_, 1, trace_.frames[i_],
                         (trace_.courses[i_] + shift) * scale_};
        ++i_;
        return h;
    }

private:
    static constexpr uint32_t kDeviceRateNominal = 44100;
    const Trace& trace_;
    double scale_;
    double loop_;
    size_t i_ = 0;
    uint64_t round_ = 0;
};

// Another delivery whose handovers wait while the device stalls; the first handover
// after a stall brings every period captured during it.
class StalledDelivery final : public Delivery {
public:
    StalledDelivery(std::unique_ptr<Delivery> inner, std::vector<Stall> stalls)
        : inner_(std::move(inner)), stalls_(std::move(stalls))
    {
    }

    Handover next() override
    {
        Handover h = held_ ? *held_ : inner_->next();
        held_.reset();
        while (next_ < stalls_.size() && h.time >= end(stalls_[next_]))
            ++next_;
        if (next_ == stalls_.size() || h.time < stalls_[next_].start)
            return h;
        // Everything due before the stall ends comes when it ends.
        const double resume = end(stalls_[next_++]);
        for (;;) {
            const Handover more = inner_->next();
            if (more.time >= resume) {
                held_ = more;
                break;
            }
            h.periods += more.periods;
        }
        return {resume, h.periods, h.frames};
    }

private:
    static double end(const Stall& stall) { return stall.start + stall.seconds; }

    std::unique_ptr<Delivery> inner_;
    std::vector<Stall> stalls_;
    size_t next_ = 0;  // the first stall that has not ended before the last handover
    std::optional<Handover> held_;
};

}  // namespace

std::vector<Stall> makeStalls(double runSeconds, double perHour, uint64_t seed)
{
    constexpr double kShortest = 0.050, kLongest = 0.150, kClear = 120.0;
    std::vector<Stall> stalls;
    const auto count = size_t(std::floor(runSeconds / 3600.0 * perHour + 0.5));
    if (count == 0)
        return stalls;
    Rng rng(seed);
    const double slot = runSeconds / double(count);
    for (size_t i = 0; i < count; ++i) {
        const double margin = std::min(kClear, slot / 4);
        stalls.push_back({double(i) * slot + rng.uniform(margin, slot - margin), rng.uniform(kShortest, kLongest)});
    }
    return stalls;
}

DeviceReport modelReport(DeliveryModel model)
{
    switch (model) {
    case DeliveryModel::Smooth: return {kPeriodFrames, 0};
    case DeliveryModel::Bursts: return kPulseReport;
    case DeliveryModel::Wasapi: return kWineReport;
    case DeliveryModel::Quanta: return kPulseReport;
    case DeliveryModel::Trace: return {};
    }
    return {};
}

const char* modelName(DeliveryModel model)
{
    switch (model) {
    case DeliveryModel::Smooth: return "smooth";
    case DeliveryModel::Bursts: return "bursts";
    case DeliveryModel::Wasapi: return "wasapi";
    case DeliveryModel::Quanta: return "quanta";
    case DeliveryModel::Trace: return "trace";
    }
    return "?";
}

const char* modelDescription(DeliveryModel model)
{
    switch (model) {
    case DeliveryModel::Smooth: return "one 128-frame callback per period, up to 0.5 ms late";
    case DeliveryModel::Bursts: return "2 to 4 periods of 128 frames at once, up to 1 ms late";
    case DeliveryModel::Wasapi:
        return "441-frame packets every 10 ms as 128-frame callbacks, some late (23-29 ms gaps, "
               "one in ten 37 ms or more)";
    case DeliveryModel::Quanta:
        return "one 256-frame callback per graph cycle, up to 0.5 ms late, one in a hundred 9-11 ms late";
    case DeliveryModel::Trace: return "the callbacks of a real audio system, recorded by delivery_probe";
    }
    return "?";
}

std::optional<DeliveryModel> parseModel(const std::string& name)
{
    for (DeliveryModel model : {DeliveryModel::Smooth, DeliveryModel::Bursts, DeliveryModel::Wasapi,
                                DeliveryModel::Quanta, DeliveryModel::Trace})
        if (name == modelName(model))
            return model;
    return std::nullopt;
}

namespace {

// The compact format: a first line "lz3trace 1", then a line per handover,
// "MICROS [FRAMES]": microseconds since the line before (since the first handover on
// the first line), and the frames handed over when they differ from the line before.
// Lines starting with # are comments.
Trace loadCompactTrace(std::istream& in)
{
    Trace trace;
    std::string line;
    long long micros = 0;
    uint32_t frames = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')  // written on Windows in text mode
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        long long delta = 0;
        if (!(fields >> delta) || delta < 0)
            return {};
        uint32_t given = 0;
        if (fields >> given)
            frames = given;
        if (frames == 0)
            return {};
        micros += delta;
        trace.times.push_back(double(micros) * 1e-6);
        trace.frames.push_back(frames);
    }
    return trace;
}

}  // namespace

Trace loadTrace(const std::string& path)
{
    Trace trace;
    std::ifstream in(path);
    std::string line;
    long long first = 0;
    bool courses = true;
    if (in.peek() == 'l') {
        std::getline(in, line);
        if (line != "lz3trace 1" && line != "lz3trace 1\r")
            return {};
        trace = loadCompactTrace(in);
        trace.courses.resize(trace.times.size());
        courses = false;
    }
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        long long nanos = 0, course = 0, end = 0;
        uint32_t frames = 0;
        if (!(fields >> word))
            return {};
        if (word == "stall" && fields >> nanos >> end) {
            trace.stalls.push_back({double(nanos - first) * 1e-9, double(end - first) * 1e-9});
            continue;
        }
        if (word != "call" || !(fields >> nanos >> frames))
            return {};
        if (trace.times.empty())
            first = nanos;
        courses = courses && bool(fields >> course);
        trace.times.push_back(double(nanos - first) * 1e-9);
        trace.frames.push_back(frames);
        trace.courses.push_back(double(course - first) * 1e-9);
    }
    if (!courses) {
        double delivered = 0.0, start = 1e9;
        for (size_t i = 0; i < trace.times.size(); ++i) {
            delivered += trace.frames[i];
            start = std::min(start, trace.times[i] - delivered / 44100.0);
        }
        delivered = 0.0;
        for (size_t i = 0; i < trace.times.size(); ++i) {
            trace.courses[i] = start + delivered / 44100.0;
            delivered += trace.frames[i];
        }
    }
    return trace;
}

std::unique_ptr<Delivery> makeDelivery(DeliveryModel model, DeviceClock clock, uint64_t seed,
                                       LateHandovers lateHandovers, std::vector<Stall> stalls, const Trace* trace)
{
    std::unique_ptr<Delivery> delivery;
    switch (model) {
    case DeliveryModel::Smooth: delivery = std::make_unique<SmoothDelivery>(clock, seed); break;
    case DeliveryModel::Bursts: delivery = std::make_unique<BurstDelivery>(clock, seed); break;
    case DeliveryModel::Wasapi: delivery = std::make_unique<WasapiDelivery>(clock, seed, lateHandovers); break;
    case DeliveryModel::Quanta: delivery = std::make_unique<QuantaDelivery>(clock, seed); break;
    case DeliveryModel::Trace: delivery = std::make_unique<TraceDelivery>(*trace, clock); break;
    }
    return withStalls(std::move(delivery), std::move(stalls));
}

std::unique_ptr<Delivery> withStalls(std::unique_ptr<Delivery> inner, std::vector<Stall> stalls)
{
    if (stalls.empty())
        return inner;
    return std::make_unique<StalledDelivery>(std::move(inner), std::move(stalls));
}

std::unique_ptr<Delivery> startingAt(std::unique_ptr<Delivery> inner, double seconds)
{
    return std::make_unique<ShiftedDelivery>(std::move(inner), seconds);
}

}  // namespace DISTRHO::drift

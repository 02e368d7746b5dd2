#include "delivery.h"

#include <algorithm>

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
// handover comes up to 1 ms after its packet; now and then (lateGapsPerMinute) one comes
// 23 to 29 ms after the one before, one in ten of those 37 ms, and brings every packet
// completed by then.
class WasapiDelivery final : public Delivery {
public:
    WasapiDelivery(DeviceClock clock, uint64_t seed, double lateGapsPerMinute)
        : clock_(clock), rng_(seed), lateChance_(lateGapsPerMinute / kPacketsPerMinute)
    {
    }

    Handover next() override
    {
        double time = packetDone(packet_) + rng_.uniform(0.0, kJitter);
        const double u = rng_.unit();
        if (u < lateChance_ * kRareGapShare)
            time = std::max(time, last_ + kRareGap);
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
    static constexpr double kRareGap = 0.037;

    double packetDone(uint64_t packet) const { return clock_.timeOfFrame((packet + 1) * kPacketFrames); }

    DeviceClock clock_;
    Rng rng_;
    double lateChance_;     // per handover
    uint64_t packet_ = 0;   // the next packet not yet handed over
    uint32_t pending_ = 0;  // frames handed over by the device but not yet called back
    double last_ = 0.0;
};

}  // namespace

const char* modelName(DeliveryModel model)
{
    switch (model) {
    case DeliveryModel::Smooth: return "smooth";
    case DeliveryModel::Bursts: return "bursts";
    case DeliveryModel::Wasapi: return "wasapi";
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
               "one in ten 37 ms)";
    }
    return "?";
}

std::optional<DeliveryModel> parseModel(const std::string& name)
{
    for (DeliveryModel model : {DeliveryModel::Smooth, DeliveryModel::Bursts, DeliveryModel::Wasapi})
        if (name == modelName(model))
            return model;
    return std::nullopt;
}

std::unique_ptr<Delivery> makeDelivery(DeliveryModel model, DeviceClock clock, uint64_t seed,
                                       double lateGapsPerMinute)
{
    switch (model) {
    case DeliveryModel::Smooth: return std::make_unique<SmoothDelivery>(clock, seed);
    case DeliveryModel::Bursts: return std::make_unique<BurstDelivery>(clock, seed);
    case DeliveryModel::Wasapi: return std::make_unique<WasapiDelivery>(clock, seed, lateGapsPerMinute);
    }
    return nullptr;
}

}  // namespace DISTRHO::drift

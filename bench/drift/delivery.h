#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clocks.h"

// How captured frames reach the writer: always as 128-frame callbacks, made back to
// back in groups (handovers) whose timing each model describes.
namespace DISTRHO::drift {

constexpr uint32_t kPeriodFrames = 128;

struct Handover {
    double time;       // reference seconds
    uint32_t periods;  // 128-frame callbacks made one after the other at `time`
};

enum class DeliveryModel { Smooth, Bursts, Wasapi };

const char* modelName(DeliveryModel model);
const char* modelDescription(DeliveryModel model);
std::optional<DeliveryModel> parseModel(const std::string& name);

// What the worker publishes about a device of this model once it is open: the frames
// its audio system may hold back and hand over at once (audio_profile.h, heldBackFrames).
uint32_t modelHeldBackFrames(DeliveryModel model);

// Late handovers of the WASAPI model: this many a minute bring a gap of 23 to 29 ms
// after the handover before, one in ten of them a gap of 37 ms to rareGapMax.
struct LateHandovers {
    double perMinute = 12.0;
    double rareGapMax = 0.050;  // seconds
};

// A stretch during which the device hands nothing over; at its end every period
// captured meanwhile comes at once.
struct Stall {
    double start;    // reference seconds
    double seconds;
};

// `perHour` stalls of 50 to 150 ms over a run, one in each equal slot of the run, none
// in the first or last two minutes of its slot, so that each is seen on its own.
std::vector<Stall> makeStalls(double runSeconds, double perHour, uint64_t seed);

// A source of handovers. Times never decrease, and the frames handed over are the
// device's frames in order, each once, never before it was captured.
class Delivery {
public:
    virtual ~Delivery() = default;
    virtual Handover next() = 0;
};

// lateHandovers applies to the WASAPI model only; stalls (in order) to every model.
std::unique_ptr<Delivery> makeDelivery(DeliveryModel model, DeviceClock clock, uint64_t seed,
                                       LateHandovers lateHandovers, std::vector<Stall> stalls);

}  // namespace DISTRHO::drift

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// A source of handovers. Times never decrease, and the frames handed over are the
// device's frames in order, each once, never before it was captured.
class Delivery {
public:
    virtual ~Delivery() = default;
    virtual Handover next() = 0;
};

// lateGapsPerMinute applies to the WASAPI model only.
std::unique_ptr<Delivery> makeDelivery(DeliveryModel model, DeviceClock clock, uint64_t seed,
                                       double lateGapsPerMinute);

}  // namespace DISTRHO::drift

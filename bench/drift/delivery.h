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
    uint32_t periods;  // callbacks made one after the other at `time`
    uint32_t frames = kPeriodFrames;  // frames per callback
    double course = -1.0;  // when the source's course reached its first frame; < 0: the device clock's
};

// Quanta is PipeWire's graph handing over a 256-frame quantum per cycle; Trace replays
// what delivery_probe recorded of a real audio system.
enum class DeliveryModel { Smooth, Bursts, Wasapi, Quanta, Trace };

// A recorded delivery: each callback's time and frame count, and when the source's
// course reached the callback's first frame (seconds from the first callback).
struct Trace {
    std::vector<double> times;
    std::vector<uint32_t> frames;
    std::vector<double> courses;
    std::vector<MachineStall> stalls;  // when a witness saw the machine stand still
    double seconds() const { return times.empty() ? 0.0 : times.back(); }
};

// Reads a trace written by delivery_probe --trace, in either of its formats (see
// there); empty when it cannot. Without the courses, the course is taken to pass
// through the earliest arrival.
Trace loadTrace(const std::string& path);

const char* modelName(DeliveryModel model);
const char* modelDescription(DeliveryModel model);
std::optional<DeliveryModel> parseModel(const std::string& name);

// What the worker publishes about a device once it is open (audio_profile.h): the
// frames its audio system may hold back and hand over at once, and how late it was
// measured to hand over at worst while new.
struct DeviceReport {
    uint32_t heldBack = 0;
    uint32_t startLate = 0;
};

// As the platform's profile reports a device of this model: the bursts and the quanta
// are PulseAudio's (its fragment, its start), the WASAPI model, with its late
// handovers, is WASAPI's under Wine; the smooth model reports one period. A trace
// reports nothing of itself.
DeviceReport modelReport(DeliveryModel model);

// The profiles' reports, as profile_pulse.cpp and profile_wasapi.cpp make them.
constexpr DeviceReport kPulseReport{512, 1800};
constexpr DeviceReport kWineReport{4 * 441, 4 * 441};
constexpr DeviceReport kWindowsReport{441, 4 * 441};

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

// Another delivery whose handovers wait while the device stalls (`stalls` in order); the
// first handover after a stall brings every period captured during it.
std::unique_ptr<Delivery> withStalls(std::unique_ptr<Delivery> inner, std::vector<Stall> stalls);

// Another delivery `seconds` later: a stream that starts then.
std::unique_ptr<Delivery> startingAt(std::unique_ptr<Delivery> inner, double seconds);

// lateHandovers applies to the WASAPI model only, trace to the trace model (which it
// replays over and over, its times shortened by the clock's offset); stalls (in order)
// to every model.
std::unique_ptr<Delivery> makeDelivery(DeliveryModel model, DeviceClock clock, uint64_t seed,
                                       LateHandovers lateHandovers, std::vector<Stall> stalls,
                                       const Trace* trace = nullptr);

}  // namespace DISTRHO::drift

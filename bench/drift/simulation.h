#pragma once

#include <cstdint>

#include "delivery.h"
#include "metrics.h"

namespace DISTRHO::drift {

struct HostSetting {
    double rate;
    uint32_t frames;
};

// What upsets a run beyond the delivery model: nothing, a few device stalls an hour,
// or one offline bounce of the host.
enum class Scenario { Plain, Stalls, Bounce };

const char* scenarioName(Scenario scenario);

struct Case {
    DeliveryModel model;
    double offsetPpm;  // device clock against the host's
    HostSetting host;
    LateHandovers lateHandovers;  // of the WASAPI model
    Scenario scenario;
    double stallsPerHour;
    Bounce bounce;
    const Trace* trace = nullptr;  // of the trace model
};

struct CaseResult {
    Summary summary;
    uint64_t droppedFrames;  // frames the writer could not store (ring full)
};

// Runs the real writer and reader of one record against simulated clocks for
// `seconds` of reference time, from a stream started under the current generation.
CaseResult simulate(const Case& c, double seconds, uint64_t seed);

}  // namespace DISTRHO::drift

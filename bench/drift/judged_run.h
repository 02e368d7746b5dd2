#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delivery.h"
#include "frame_judge.h"
#include "simulation.h"

// One run of the real writer and reader on simulated clocks with numbered device frames,
// every output frame judged, and what the plug-in's threads do to the stream around
// it: the host deactivating and activating (the reader switched off), the device closed
// for a while, late deliveries, the host stalled or rendering faster than real time.
namespace DISTRHO::drift {

struct Window {
    double start;  // reference seconds
    double end;
};

struct JudgedCase {
    DeliveryModel model = DeliveryModel::Smooth;
    double offsetPpm = 0.0;
    HostSetting host{48000, 512};
    LateHandovers lateHandovers{};     // of the WASAPI model
    const Trace* trace = nullptr;      // of the trace model
    std::optional<DeviceReport> report;  // what the worker publishes; the model's when empty
    std::vector<Stall> lateDeliveries;  // the device hands nothing over, then all at once (in order)
    std::vector<MachineStall> hostStalls;  // the host calls nothing (in order)
    Bounce bounce{};                   // the host renders faster than real time
    std::vector<Window> readerOff;     // deactivated: no calls, the worker closes the device
    std::vector<Window> deviceClosed;  // the worker closed the device; the host calls on
    double seconds = 60.0;
    uint64_t seed = 1;
};

struct JudgedRun {
    JudgeTally tally;
    std::vector<JudgedEvent> events;
    std::string firstFault;
    // The reader's counters at the end, and the host seconds of each call that moved them.
    uint32_t underruns = 0, skips = 0, restarts = 0;
    std::vector<double> underrunTimes, skipTimes;
    // The reader's published target (statTarget), its mean over each second from the
    // first call that played; NaN for a second before it.
    std::vector<double> targetPerSecond;
    uint64_t droppedFrames = 0;  // the writer found the ring full
};

JudgedRun runJudged(const JudgedCase& c);

}  // namespace DISTRHO::drift

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What the simulator measures of the reader, from its fields seen between calls.
namespace DISTRHO::drift {

// One reader call: the record just before and just after it.
struct CallRecord {
    double time;          // reference seconds at the call
    uint32_t frames;
    double hostRate;
    uint32_t fill;        // writeIndex - readIndex at the call's start
    uint32_t target;      // the reader's target at the call's start
    bool primedBefore;
    bool primedAfter;
    uint32_t advance;     // readIndex after the call minus before it
    double trim;          // rateTrim after the call
    double latency;       // seconds from capture to output, for a call that ends playing; else NaN
    uint32_t silentFrames;  // output frames left silent
};

// Underruns, skips and the mean latency over a stretch of the run.
struct Stretch {
    uint64_t underruns = 0;
    uint64_t skips = 0;
    double latencyMean = 0.0;  // seconds; NaN when nothing played
};

// A disturbance of the run (a device stall, a bounce) and how the reader came through it.
struct Upset {
    double start;  // reference seconds
    double end;
};

struct UpsetReport {
    size_t count = 0;
    uint64_t mostUnderruns = 0;  // of one upset, from its start to the next one's (or the run's end)
    uint64_t mostUnderrunsAfter = 0;  // the same from its end
    uint64_t skips = 0;          // over all upsets, counted the same way
    // Seconds from an upset's end until the latency's 1 s mean stays within 10 % of its
    // mean over the 30 s before the upset, for two minutes; the worst upset's. NaN when
    // some upset's latency never came back within the watch.
    double slowestRecovery = 0.0;
};

struct Summary {
    double settleSeconds;     // from the stream's start; NaN when it never settles
    double targetMean;        // this and the next six: from settling (or half-time) to the end
    double fillErrorMean;
    double fillErrorMin;      // NaN, like the means, when nothing played
    double fillErrorMax;
    double latencyMean;       // seconds
    double trimLow;           // range of the trim's 1 s means
    double trimHigh;
    double finalTrim;
    uint64_t underruns;       // from the first call that plays to the end
    uint64_t skips;
    double silenceSeconds;
    Stretch firstMinute;      // the run's first minute, and the rest of it
    Stretch rest;
    double minuteLatencyLow;   // lowest and highest mean latency of a whole minute after the first
    double minuteLatencyHigh;
    UpsetReport upsets;
};

// Counts events per call and keeps per-second sums, from which settling is judged.
// Nothing is measured before the first call that plays. A skip is a jump to the newest
// audio while playing; the jump of a call that primes after an underrun belongs to
// that underrun.
class Metrics {
public:
    void record(const CallRecord& call);
    Summary summarize(const std::vector<Upset>& upsets) const;

private:
    struct Second {
        uint64_t calls = 0;
        uint64_t underruns = 0;
        uint64_t skips = 0;
        double trimSum = 0.0;
        double targetSum = 0.0;
        double fillErrorSum = 0.0;
        int64_t fillErrorMin = INT64_MAX;
        int64_t fillErrorMax = INT64_MIN;
        uint64_t playingCalls = 0;
        double latencySum = 0.0;

        double trimMean() const { return trimSum / double(calls); }
        double latencyMean() const;
    };

    std::optional<size_t> settledFrom() const;
    double finalTrim() const;
    Stretch stretch(size_t from, size_t to) const;
    UpsetReport upsetReport(const std::vector<Upset>& upsets) const;

    bool playing_ = false;  // the first call that plays has been seen
    uint64_t underruns_ = 0;
    uint64_t skips_ = 0;
    double silenceSeconds_ = 0.0;
    std::vector<Second> seconds_;
};

}  // namespace DISTRHO::drift

// A run's breaks and what the reader held around each, for judging a break against the
// machine's stalls (tests/support/break_judge). Times are seconds on the monotonic
// clock from the run's first process call, so that they meet a witness's log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

namespace lz3check {

struct TimelineBreak
{
    double at = 0.0;     // s of audio from the first block, as the report gives it
    double clock = 0.0;  // s on the clock from the first block's process call
    double length = 0.0; // s of a gap; 0 for a discontinuity
    std::string kind;    // "gap" or "discontinuity"
    std::string channel; // "left" or "right"
};

// One reading of the reader's statistics: the audio it held beyond the block it was
// about to play, and its counters so far.
struct TimelineReading
{
    double clock = 0.0;
    double held = 0.0;  // s at the device rate; 0 when it had less than a block
    uint32_t underruns = 0, skips = 0;
};

struct Timeline
{
    int64_t startClock = 0;  // ns at the first block's process call
    int clock = 0;           // which clock: 0 CLOCK_MONOTONIC, 1 CLOCK_MONOTONIC_RAW
    double blockSeconds = 0.0;
    double from = 0.0, until = 0.0;  // the judged span, on the timeline's clock
    std::vector<TimelineBreak> breaks;
    std::vector<TimelineReading> readings;  // those within a second before a break to just after
    uint32_t underruns = 0, skips = 0;      // at the end
};

// Gathers a run's timeline: the clock of each block as it is processed, the reader's
// readings as they are taken, the breaks once the analysis has found them.
class TimelineBuilder
{
public:
    static constexpr double kDeviceRate = 44100.0;

    TimelineBuilder(double hostRate, uint32_t blockFrames, int clock);

    // Every block's process clock (ns), in order.
    void block(int64_t clockNanos);
    // The reader's last fill and target (device frames), trim and counters at clockNanos;
    // ignored while the reader does not play (target 0).
    void reading(int64_t clockNanos, uint32_t fill, uint32_t target, double trimPpm, uint32_t underruns,
                 uint32_t skips);
    // A break at `at` s of audio, `length` s long (a gap) or 0 (a discontinuity).
    void addBreak(double at, double length, const std::string& kind, const std::string& channel);
    // The timeline judged from `from` to `until`, both in s of audio.
    Timeline finish(double from, double until) const;

    // The clock (s from the first block) of a moment given in s of audio.
    double clockAt(double at) const;

private:
    double rate;
    uint32_t frames;
    int clockId;
    std::vector<int64_t> blockClocks;
    std::vector<TimelineReading> readings;  // clocks in ns from the first block
    std::vector<TimelineBreak> breaks;
    uint32_t lastUnderruns = 0, lastSkips = 0;
};

// The text form:
//   timeline CLOCK START_NS BLOCK_S FROM_S UNTIL_S
//   reading CLOCK_S HELD_S UNDERRUNS SKIPS
//   break AT_S CLOCK_S LENGTH_S KIND CHANNEL
//   reader UNDERRUNS SKIPS
void writeTimeline(std::FILE* out, const Timeline& timeline);
bool readTimeline(std::istream& in, Timeline& timeline, std::string& error);

} // namespace lz3check

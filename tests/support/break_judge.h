// Judges the breaks of one real-time run (a timeline of lz3-check or of a host that
// keeps one) against what the machine and the source did meanwhile. The full verdict,
// which the measurements give and the tests show (the tests fail by judgeUncounted,
// below):
// - A break counts as the machine's only when the stall witness saw a processor that
//   runs the capture callback or the host's audio thread (the audio processors) stand
//   still at that moment (the break between the stall's start and 0.1 s after its end)
//   for longer than the audio the reader held when the stall began. Each stall explains
//   one break; breaks within one block, and a gap with what follows it within
//   kAfterGap of its end, are one break; one such break per run at most.
// - When a recorder of the same source heard a break within the judged span, the
//   source broke and the run says nothing about the plug-in: inconclusive. So is a run
//   whose every unexcused break had a stall of its own that explains it.
#pragma once

#include "timeline.h"

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace lz3judge {

// A witness's line "stall MONOTONIC_NS MONOTONIC_RAW_NS LATE_NS CPU".
struct WitnessStall
{
    int64_t clocks[2] = {0, 0};  // ns at the wake-up, on each clock
    int64_t late = 0;            // ns
    int cpu = 0;
};

struct Witness
{
    std::vector<WitnessStall> stalls;
    bool ended = false;     // its "end" line was read
    bool realtime = false;  // and said every thread ran at real-time priority
};

// The recorder's report (tests/support/recording_check): its first frame's clock
// (CLOCK_MONOTONIC) and its breaks, in s from there.
struct Recorder
{
    int64_t startClock = 0;
    std::vector<std::string> breaks;  // "gap: left at 1.234 s, 5.0 ms" as printed
    std::vector<double> times;
};

enum class Verdict
{
    pass = 0,
    fail = 1,
    inconclusive = 3,
};

struct Judgement
{
    Verdict verdict = Verdict::pass;
    std::vector<std::string> lines;  // what was found, a line each, for the output
    int excused = 0;
    int unexcused = 0;
    bool sourceBroke = false;  // inconclusive because the recorder heard a break
};

// After a gap the continuity check learns the tone afresh (some 1100 samples) before it
// can find a jump: a break that soon after a gap's end is that gap's.
constexpr double kAfterGap = 0.05;
// How long after a stall ends its break may still show: the block that was being
// played when the processor came back.
constexpr double kAfterStall = 0.1;
// The plug-in plays the source some 60 to 100 ms after a recorder beside it hears it,
// so a recorder's break shortly before the judged span still falls into it.
constexpr double kRecorderLead = 0.3;

bool readWitness(std::istream& in, Witness& witness, std::string& error);
bool readRecorder(std::istream& in, Recorder& recorder, std::string& error);
// "6,7", "6-7", "0,2-3": the processors; false on anything else.
bool parseCpus(const std::string& text, std::set<int>& cpus);

Judgement judge(const lz3check::Timeline& timeline, const Witness& witness, const std::set<int>& audioCpus,
                const Recorder* recorder);

// The breaks the reader did not count, each as "gap on the left at ...": each underrun
// or skip it counted (known to have happened between two of its readings) is given to
// one break that it may belong to (from a block before the break to its end), in
// order; a break left without one is uncounted (with no reading before it, too). A
// counted break is the reader's answer to capture that came late, too little or too
// much; an uncounted one is its fault whatever the machine did.
std::vector<std::string> uncountedBreaks(const lz3check::Timeline& timeline);

// The end-to-end tests' verdict: judge()'s lines, kept as a figure, and a fail for each
// break the reader did not count; a run whose source broke stays inconclusive. A
// counted break is the reader running dry or skipping because capture came late or
// in a burst, which a real-time run on a shared machine cannot tell from the reader's
// own misjudgement: the witness sees processors stand still, not the audio server
// hand capture over late. Whether the reader holds enough is judged on simulated
// clocks and replayed deliveries (the reader's table); the real-time figure is
// bench/real_run.sh's and bench/instances_run.sh's.
// With `periodSeconds` (the period in which the audio system hands capture over, where
// it loses or fills a period its own thread missed: PipeWire's quantum), one
// uncounted break per run is the machine's when an audio processor stood still at
// that moment (as judge() places it) for longer than that period: the server's stream
// then carries the hole, which no reader can hold against, and a recorder of the same
// source on a stream of its own does not hear it.
Judgement judgeUncounted(const lz3check::Timeline& timeline, const Witness& witness, const std::set<int>& audioCpus,
                         const Recorder* recorder, double periodSeconds = 0.0);

const char* verdictName(Verdict verdict);

} // namespace lz3judge

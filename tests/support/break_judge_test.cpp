// The break judge on small logs of the shape real runs write (judge_fixtures/): which
// breaks a stall explains, and when a run says nothing.
#include "break_judge.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = LZ3_JUDGE_FIXTURES;

// A run's logs from the fixtures; no recorder when its name is empty.
struct Logs
{
    lz3check::Timeline timeline;
    lz3judge::Witness witness;
    lz3judge::Recorder recorder;
    bool withRecorder = false;
    const lz3judge::Recorder* beside() const { return withRecorder ? &recorder : nullptr; }
};

void readLogs(const char* timeline, const char* witness, const char* recorder, Logs& logs)
{
    std::string error;
    std::ifstream timelineIn(kFixtures + "/" + timeline);
    ASSERT_TRUE(lz3check::readTimeline(timelineIn, logs.timeline, error)) << timeline << ": " << error;
    std::ifstream witnessIn(kFixtures + "/" + witness);
    ASSERT_TRUE(witnessIn && lz3judge::readWitness(witnessIn, logs.witness, error)) << witness << ": " << error;
    logs.withRecorder = *recorder != '\0';
    if (logs.withRecorder)
    {
        std::ifstream recorderIn(kFixtures + "/" + recorder);
        ASSERT_TRUE(lz3judge::readRecorder(recorderIn, logs.recorder, error)) << recorder << ": " << error;
    }
}

struct Case
{
    const char* name;
    const char* timeline;
    const char* witness;
    const char* recorder;  // "" for none
    lz3judge::Verdict verdict;
    int excused;
    const char* named;  // a line of the output must contain this
};

const Case kCases[] = {
    {"a break with no stall fails", "one_break/timeline.txt", "one_break/witness_none.log", "",
     lz3judge::Verdict::fail, 0, "break: discontinuity on the left at 1.995 s"},
    {"a stall on a processor the audio does not run on excuses nothing", "one_break/timeline.txt",
     "one_break/witness_cpu2.log", "", lz3judge::Verdict::fail, 0, "no stall of the audio processors"},
    {"a stall shorter than what the reader held excuses nothing", "one_break/timeline.txt",
     "one_break/witness_short.log", "", lz3judge::Verdict::fail, 0, "CPU 7 stood still 25.0 ms then, less than the 30.2 ms the reader held"},
    {"a stall that ended well before the break excuses nothing", "one_break/timeline.txt",
     "one_break/witness_before.log", "", lz3judge::Verdict::fail, 0, "no stall of the audio processors"},
    {"a long stall on an audio processor across the break excuses it, by name", "one_break/timeline.txt",
     "one_break/witness_long.log", "", lz3judge::Verdict::pass, 1,
     "excused: discontinuity on the left at 1.995 s (clock 2.000 s): CPU 7 stood still for 80.0 ms"},
    {"a run on the raw clock meets the witness on that clock", "one_break/timeline_raw.txt",
     "one_break/witness_long_raw.log", "", lz3judge::Verdict::pass, 1, "excused:"},
    {"the raw clock's stall is not the monotonic clock's", "one_break/timeline.txt",
     "one_break/witness_long_raw.log", "", lz3judge::Verdict::fail, 0, "break:"},
    {"two breaks and one stall: one excused at most", "two_breaks/timeline.txt", "two_breaks/witness_one.log", "",
     lz3judge::Verdict::fail, 1, "break: discontinuity on the left at 2.055 s"},
    {"two breaks and two stalls: one excused, and the run is inconclusive, not passed", "two_breaks/timeline.txt",
     "two_breaks/witness_two.log", "", lz3judge::Verdict::inconclusive, 1, "the run had its one excused break already"},
    {"breaks on both channels within one block are one break", "same_block/timeline.txt",
     "one_break/witness_long.log", "", lz3judge::Verdict::pass, 1,
     "discontinuity on the left at 1.995 s (clock 2.000 s) + discontinuity on the right"},
    // Recorded in e2e.linux.load: every processor stood still for some 100 ms, the reader
    // ran dry (a gap), and the continuity check found the jump once it had learnt the
    // tone again after the gap. One stall, one break.
    {"a gap and the jump right after it are one break of one stall", "machine_pause/timeline.txt",
     "machine_pause/witness.log", "", lz3judge::Verdict::pass, 1,
     "excused: gap on the left at 3.447 s (clock 3.522 s) + gap on the right at 3.447 s (clock 3.522 s) + "
     "discontinuity on the left at 3.558 s"},
    // Recorded with a reader that jumped 32 frames once a second, in e2e.linux: the
    // witness saw stalls of 21 and 27 ms on the audio processors shortly after the
    // first two jumps, which a window around any stall took for their cause.
    {"jumps that come before a stall are the reader's", "jump_a_second/timeline.txt", "jump_a_second/witness.log",
     "", lz3judge::Verdict::fail, 0,
     "break: discontinuity on the left at 1.035 s (clock 1.035 s) + discontinuity on the right at 1.035 s (clock "
     "1.035 s); no stall of the audio processors at that moment"},
    {"a break the recorder heard too makes the run inconclusive", "one_break/timeline.txt",
     "one_break/witness_none.log", "one_break/recorder_break.txt", lz3judge::Verdict::inconclusive, 0,
     "the recorder beside it heard at clock 1.930 s: discontinuity: left at 1.430 s"},
    {"a recorder that heard nothing changes nothing", "one_break/timeline.txt", "one_break/witness_none.log",
     "one_break/recorder_clean.txt", lz3judge::Verdict::fail, 0, "break:"},
};

class BreakJudge : public testing::TestWithParam<Case>
{
};

TEST_P(BreakJudge, Judges)
{
    const Case& c = GetParam();
    Logs logs;
    ASSERT_NO_FATAL_FAILURE(readLogs(c.timeline, c.witness, c.recorder, logs));
    std::set<int> cpus;
    ASSERT_TRUE(lz3judge::parseCpus("6,7", cpus));

    const lz3judge::Judgement j = lz3judge::judge(logs.timeline, logs.witness, cpus, logs.beside());
    std::string output;
    for (const std::string& line : j.lines)
        output += line + "\n";
    EXPECT_EQ(lz3judge::verdictName(j.verdict), std::string(lz3judge::verdictName(c.verdict))) << output;
    EXPECT_EQ(j.excused, c.excused) << output;
    EXPECT_NE(output.find(c.named), std::string::npos) << "wanted \"" << c.named << "\" in:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakJudge, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                                 else if (!name.empty() && name.back() != '_')
                                     name += '_';
                             return name;
                         });

// Whether the reader counted each break, from its readings around it.
struct CountedCase
{
    const char* timeline;
    std::vector<std::string> uncounted;  // the start of each uncounted break's name
};

TEST(BreakJudgeCounted, OnlyBreaksTheReaderDidNotCountAreListed)
{
    const CountedCase cases[] = {
        // Its gap was counted (the reading that shows it came a few ms before the block
        // that played the gap's start) and the jump after it is the gap's; of its jumps
        // once a second, none was.
        {"jump_a_second/timeline.txt",
         {"discontinuity on the left at 1.035 s", "discontinuity on the left at 2.037 s",
          "discontinuity on the left at 3.040 s"}},
        {"machine_pause/timeline.txt", {}},
        // A counter that rose before a break's block does not count that break.
        {"two_breaks/timeline.txt", {"discontinuity on the left at 2.055 s"}},
        // A gap with no underrun, a counted skip, and a jump with no reading after it.
        {"uncounted/timeline.txt", {"gap on the left at 1.995 s", "discontinuity on the right at 3.500 s"}},
        // Three breaks within one poll of a held-back host thread, two counts by then:
        // the first two have theirs, the third is left over.
        {"sparse_polls/timeline.txt", {"discontinuity on the left at 1.900 s"}},
    };
    for (const CountedCase& c : cases)
    {
        std::string error;
        lz3check::Timeline timeline;
        std::ifstream in(kFixtures + "/" + c.timeline);
        ASSERT_TRUE(lz3check::readTimeline(in, timeline, error)) << c.timeline << ": " << error;
        const std::vector<std::string> found = lz3judge::uncountedBreaks(timeline);
        ASSERT_EQ(found.size(), c.uncounted.size()) << c.timeline;
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].rfind(c.uncounted[i], 0), 0u) << c.timeline << ": " << found[i];
    }
}

// The end-to-end tests' verdict: a counted break passes with no stall to excuse it, an
// uncounted one fails beside a stall that would excuse it, unless the stall was longer
// than the audio system's period, and a source that broke leaves the run inconclusive.
TEST(BreakJudgeCounted, TheTestsVerdict)
{
    const struct
    {
        const char* timeline;
        const char* witness;
        const char* recorder;
        double periodMs;
        lz3judge::Verdict verdict;
        const char* named;
    } cases[] = {
        {"machine_pause/timeline.txt", "one_break/witness_none.log", "", 0.0, lz3judge::Verdict::pass,
         "as a figure: fail"},
        {"jump_a_second/timeline.txt", "jump_a_second/witness.log", "", 0.0, lz3judge::Verdict::fail,
         "not counted by the reader: discontinuity on the left at 1.035 s"},
        // Its stalls came after the first two jumps: no period excuses a jump before a stall.
        {"jump_a_second/timeline.txt", "jump_a_second/witness.log", "", 5.8, lz3judge::Verdict::fail,
         "not counted by the reader: discontinuity on the left at 1.035 s"},
        {"two_breaks/timeline.txt", "two_breaks/witness_two.log", "", 0.0, lz3judge::Verdict::fail,
         "not counted by the reader: discontinuity on the left at 2.055 s"},
        {"one_break/timeline.txt", "one_break/witness_none.log", "one_break/recorder_break.txt", 0.0,
         lz3judge::Verdict::inconclusive, "the source itself broke"},
        // Recorded in e2e.pipewire (quantum 256, 5.8 ms) beside a second suite: both audio
        // processors stood still 10.5 ms; the plug-in's stream then carried a quantum's
        // silence and a jump, which the recorder's stream did not, and the reader held
        // 15 ms, so it counted nothing. Later a counted 46 ms gap with no stall.
        {"pipewire_hole/timeline.txt", "pipewire_hole/witness.log", "", 256.0 / 44.1, lz3judge::Verdict::pass,
         "the machine's, not counted by the reader: discontinuity on the left at 1.628 s (clock 1.628 s) + "
         "discontinuity on the right at 1.628 s (clock 1.628 s) + discontinuity on the left at 1.634 s"},
        {"pipewire_hole/timeline.txt", "pipewire_hole/witness.log", "", 0.0, lz3judge::Verdict::fail,
         "not counted by the reader: discontinuity on the left at 1.628 s"},
        {"pipewire_hole/timeline.txt", "pipewire_hole/witness.log", "", 512.0 / 44.1, lz3judge::Verdict::fail,
         "not counted by the reader: discontinuity on the left at 1.628 s"},
    };
    std::set<int> cpus;
    ASSERT_TRUE(lz3judge::parseCpus("6,7", cpus));
    for (const auto& c : cases)
    {
        Logs logs;
        ASSERT_NO_FATAL_FAILURE(readLogs(c.timeline, c.witness, c.recorder, logs));
        const lz3judge::Judgement j =
            lz3judge::judgeUncounted(logs.timeline, logs.witness, cpus, logs.beside(), c.periodMs * 1e-3);
        std::string output;
        for (const std::string& line : j.lines)
            output += line + "\n";
        EXPECT_EQ(lz3judge::verdictName(j.verdict), std::string(lz3judge::verdictName(c.verdict)))
            << c.timeline << "\n" << output;
        EXPECT_NE(output.find(c.named), std::string::npos) << "wanted \"" << c.named << "\" in:\n" << output;
    }
}

TEST(BreakJudgeCpus, ListsAndRanges)
{
    std::set<int> cpus;
    ASSERT_TRUE(lz3judge::parseCpus("0,2-3,7", cpus));
    EXPECT_EQ(cpus, (std::set<int>{0, 2, 3, 7}));
    for (const char* bad : {"", "a", "3-1", "1,", "6 7", "-1"})
        EXPECT_FALSE(lz3judge::parseCpus(bad, cpus)) << bad;
}

} // namespace

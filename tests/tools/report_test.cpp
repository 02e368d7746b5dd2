/*
 * Builds findings by hand and checks what the report makes of them: the problem, the advice, the
 * line for a channel and the whole printed text. Most cases start from a flawless run made by
 * playing() and spoil one thing, so a wrong verdict points at that one thing. Judging and printing
 * are separate steps: the problem text is handed to the printer, while the advice is worked out
 * from the findings.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace lz3check {
namespace {

// A channel without breaks. Its first sound at 0.5 s is where the settling time starts in the
// tests below.
ChannelReport tone(double hz)
{
    ChannelReport c;
    c.sound = true;
    c.firstSound = 0.5;
    c.level = -6.02;
    c.frequency = hz;
    return c;
}

// The audio flag is what sets a run apart from a list, which leaves it at its default.
Findings playing(double hz)
{
    Findings f;
    f.audio = true;
    f.status = "Receiving USB audio";
    f.left = f.right = tone(hz);
    return f;
}

TEST(Report, JudgesARunAsHelpSays)
{
    // Both keep the default settling time of 0.25 s, so with the first sound at 0.5 s breaks are
    // judged from 0.75 s on. They differ only in whether a tone is expected.
    Options withTone;
    withTone.tone = 997;
    Options without;

    struct Case
    {
        const char* name;
        Findings findings;
        const Options& options;
        const char* problem;  // a part of it; empty: no problem
    };
    Findings gapWhileSettling = playing(997);
    gapWhileSettling.left.gaps = {{0.6, 0.01}};  // 0.1 s after the first sound
    Findings gapLater = playing(997);
    gapLater.right.gaps = {{0.75, 0.01}};  // exactly at the end of the settling time
    // The break at 0.7 s is still within the settling time, so two of the three count.
    Findings clickLater = playing(997);
    clickLater.left.discontinuities = {0.7, 3.0, 4.0};
    // A default report has no sound.
    Findings silentRight = playing(997);
    silentRight.right = ChannelReport();
    Findings waiting = playing(997);
    waiting.status = "Selected LZ-3 unavailable";
    Findings dropped = playing(997);
    dropped.droppedBlocks = 3;
    Findings silent = playing(997);
    silent.left = silent.right = ChannelReport();
    Findings noDevice = silent;
    noDevice.status = "Waiting for LZ-3";
    Findings listed;  // --list: no audio is judged
    listed.status = "Waiting for LZ-3";

    // The tone may be off by a hertz: 997.9 is 0.9 away and passes, 998.2 is 1.2 away and fails.
    // Without an expected tone, one silent channel is accepted but two are not. The case without a
    // device shows that several problems are joined with a semicolon, in a fixed order.
    const Case cases[] = {
        {"a clean tone", playing(997), withTone, ""},
        {"within a hertz", playing(997.9), withTone, ""},
        {"more than a hertz away", playing(998.2), withTone, "the left plays 998.2 Hz, not 997.0 Hz"},
        {"a gap while settling", gapWhileSettling, withTone, ""},
        {"a gap after settling", gapLater, withTone, "1 gap on the right"},
        {"discontinuities after settling", clickLater, withTone, "2 discontinuities on the left"},
        {"no sound on one side", silentRight, withTone, "no sound on the right"},
        {"another status at the end", waiting, withTone, "the status at the end is \"Selected LZ-3 unavailable\""},
        {"no tone expected: breaks are reported, not judged", gapLater, without, ""},
        {"no tone expected, silence on one side", silentRight, without, ""},
        {"no tone expected, silence on both", silent, without, "no sound on either channel"},
        {"no tone expected, another status at the end", waiting, without,
         "the status at the end is \"Selected LZ-3 unavailable\""},
        {"no device", noDevice, without, "no sound on either channel; the status at the end is \"Waiting for LZ-3\""},
        {"blocks never analysed", dropped, without, "3 blocks were not examined"},
        {"a list", listed, withTone, ""},
    };
    for (const Case& k : cases)
    {
        const std::string problem = findProblem(k.findings, k.options);
        // An empty text is found in every string, so a case without a problem has to be compared
        // for equality.
        if (*k.problem == '\0')
            EXPECT_EQ(problem, "") << k.name;
        else
            EXPECT_NE(problem.find(k.problem), std::string::npos) << k.name << ": " << problem;
    }
}

// A run that ends silent or with another status than receiving says what the status
// means and what to do; a clean run and a list do not.
TEST(Report, AdvisesOnTheStatusOfASilentOrBrokenRun)
{
    Findings silent = playing(997);
    silent.left = silent.right = ChannelReport();
    Findings noDevice = silent;
    noDevice.status = "Waiting for LZ-3";
    Findings cannotOpen = playing(997);
    cannotOpen.status = "Cannot open LZ-3. Check input permission.";
    Findings listed;
    listed.status = "Waiting for LZ-3";
    struct Case
    {
        const char* name;
        // A reference, yet the temporary that playing(997) makes for the first case lives as long
        // as the array, because braces bind it directly to this member. Giving the struct a
        // constructor would end that.
        const Findings& findings;
        const char* advice;  // a part of it; empty: no advice
    };
    // The list has the same status as the run without a device and still gets no advice. The
    // device that does not open has sound on both channels, so there the status alone brings the
    // advice.
    const Case cases[] = {
        {"a clean run", playing(997), ""},
        {"silence while receiving", silent, "check what the LZ-3 itself receives"},
        {"no device", noDevice, "no LZ-3 is connected, or the system does not show it: connect it"},
        {"a device that does not open", cannotOpen, "allow desktop apps to use the microphone"},
        {"a list", listed, ""},
    };
    for (const Case& k : cases)
    {
        const std::string advice = findAdvice(k.findings);
        if (*k.advice == '\0')
            EXPECT_EQ(advice, "") << k.name;
        else
            EXPECT_NE(advice.find(k.advice), std::string::npos) << k.name << ": " << advice;
    }
}

TEST(Report, ChannelLineHasTheAgreedForm)
{
    // Values with more digits than are printed, to pin the rounding: -6.0249 becomes -6.02, 996.94
    // becomes 996.9 and 0.03212 becomes 0.032. Breaks appear here only as counts.
    ChannelReport c = tone(996.94);
    c.level = -6.0249;
    c.firstSound = 0.03212;
    c.gaps = {{1, 0.01}, {2, 0.01}};
    c.discontinuities = {1.5};
    EXPECT_EQ(channelLine(c),
              "level -6.02 dBFS, frequency 996.9 Hz, first sound 0.032 s, gaps 2, discontinuities 1");
    ChannelReport silent;
    silent.level = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(channelLine(silent), "level -inf dBFS, frequency 0.0 Hz, first sound none, gaps 0, discontinuities 0");
}

// Captures what printFindings writes to a C stream, using a stream in memory from POSIX.
std::string printed(const Findings& f, const Options& o, const std::string& problem)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    printFindings(out, f, o, problem);
    // Closing flushes the stream and settles buffer and size, so it must come before they are
    // read. The buffer is then the caller's to free.
    std::fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(Report, PrintsEveryKeyInOrder)
{
    Options o;
    Findings f = playing(997);
    f.module = "/b/LZ3Input.so";
    f.devices = {{"lz3_a", "LZ-3 A"}, {"lz3_b", "LZ-3 B"}};
    f.selected = "lz3_b";
    // 0.1 s after the first sound, so the line is marked as settling; the break on the right at 2
    // s is not.
    f.left.gaps = {{0.6, 0.0123}};
    f.right.discontinuities = {2.0};
    // The first impulse has no latency, so its line shows none and the summary counts one impulse.
    // 31.25 prints as 31.2, since an exact half goes to the even digit.
    f.impulses = {{1.5, 123456789}, {2.5, 223456789, 31.25}};
    f.reader = {1, 2, 3, 663, 700, -12.34, 15.87};
    f.startClock = 23456789;
    // The length is given because the text holds a zero byte, which would otherwise end it. Each
    // byte prints as two hex digits.
    f.chunk = std::string("a\0\xfe", 3);
    EXPECT_EQ(printed(f, o, ""),
              "module: /b/LZ3Input.so\n"
              "device: 1/2 lz3_a LZ-3 A\n"
              "device: 2/2 lz3_b LZ-3 B\n"
              "selected: lz3_b\n"
              "status: Receiving USB audio\n"
              "left: level -6.02 dBFS, frequency 997.0 Hz, first sound 0.500 s, gaps 1, discontinuities 0\n"
              "right: level -6.02 dBFS, frequency 997.0 Hz, first sound 0.500 s, gaps 0, discontinuities 1\n"
              "gap: left at 0.600 s, 12.3 ms (settling)\n"
              "discontinuity: right at 2.000 s\n"
              "impulse: at 1.500000 s, clock 123456789 ns\n"
              "impulse: at 2.500000 s, clock 223456789 ns, latency 31.2 ms\n"
              "latency: by impulse, 1 impulse, mean 31.2 ms, min 31.2 ms, max 31.2 ms\n"
              "reader: restarts 1, underruns 2, skips 3, target 663, fill 700, trim -12.3 ppm, buffered 15.9 ms\n"
              "host: late blocks 0, first block at clock 23456789 ns\n"
              "chunk: 6100fe\n"
              "result: ok\n");

    // An empty chunk still gets its line, and advice comes between it and the result.
    Findings broken = playing(997);
    broken.module = "m";
    broken.status = "Select an LZ-3";
    const std::string text = printed(broken, o, "x");
    EXPECT_NE(text.find("chunk: \nadvice: LZ-3 devices are connected but none is selected: with several, give one with "
                        "--device ID (lz3-check --list shows the ids)\nresult: problem: x\n"),
              std::string::npos)
        << text;

    // Without audio the channel, reader and host lines are left out, and so is the advice, but an
    // empty selection is still printed.
    Findings list;
    list.module = "m";
    list.status = "Waiting for LZ-3";
    EXPECT_EQ(printed(list, o, "the device x is not listed"),
              "module: m\nselected: \nstatus: Waiting for LZ-3\nchunk: \nresult: problem: the device x is not listed\n");
}

// A channel full of breaks lists at most 100 of each kind and leaves the other
// channel's list whole; the counts stay whole.
TEST(Report, ListsAtMostAHundredBreaksOfEachKindPerChannel)
{
    Options o;
    Findings f = playing(997);
    // The left alone exceeds the limit. Were the limit shared by both channels, the 15 on the
    // right would go missing.
    for (int i = 0; i < 150; ++i)
        f.left.discontinuities.push_back(1.0 + i);
    for (int i = 0; i < 15; ++i)
        f.right.discontinuities.push_back(1.0 + i);
    const std::string text = printed(f, o, "");
    // Counts the lines for single breaks; the channel's summary says "discontinuities" and does
    // not match.
    const auto count = [&](const std::string& what) {
        size_t lines = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++lines;
        return lines;
    };
    EXPECT_EQ(count("discontinuity: left"), 100u);
    EXPECT_EQ(count("discontinuity: right"), 15u);
    EXPECT_NE(text.find("discontinuities 150"), std::string::npos);
}

} // namespace
} // namespace lz3check

/*
 * Checks the command line parser from both sides: what it fills in when arguments are good, and
 * which message it gives when they are not. Each parse starts from a new Options, so no value
 * carries over from an earlier one.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace lz3check {
namespace {

TEST(Options, DefaultsAreThoseOfTheHelp)
{
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions({}, o, error)) << error;
    EXPECT_EQ(o.rate, 48000u);
    EXPECT_EQ(o.block, 512u);
    EXPECT_EQ(o.seconds, 10.0);
    EXPECT_EQ(o.settle, 0.25);
    EXPECT_TRUE(o.bundle.empty());
    // One expectation covers five flags: it fails if any of them is on by default.
    EXPECT_FALSE(o.selectDevice || o.list || o.quiet || o.help || o.impulses);
    // Zero stands for no tone asked for. The parser refuses it as a given value, so the two cannot
    // be confused.
    EXPECT_EQ(o.tone, 0.0);
}

TEST(Options, TakesEveryOption)
{
    Options o;
    std::string error;
    // The values differ from the defaults, so an option that was read but not stored shows up. A
    // settling time of 0 is valid, unlike 0 seconds of run.
    ASSERT_TRUE(parseOptions({"--bundle", "/x/LZ3Input.vst3", "--rate", "96000", "--block", "1024", "--seconds", "0.5",
                              "--device", "{0.0.1.00000000}.{A}", "--wav", "out.wav", "--tone", "1499", "--settle", "0",
                              "--impulses", "--impulse-log", "/x/impulses.log", "--quiet"},
                             o, error))
        << error;
    EXPECT_EQ(o.bundle, "/x/LZ3Input.vst3");
    EXPECT_EQ(o.rate, 96000u);
    EXPECT_EQ(o.block, 1024u);
    EXPECT_EQ(o.seconds, 0.5);
    EXPECT_TRUE(o.selectDevice);
    EXPECT_EQ(o.device, "{0.0.1.00000000}.{A}");
    EXPECT_EQ(o.wav, "out.wav");
    EXPECT_EQ(o.tone, 1499.0);
    EXPECT_EQ(o.settle, 0.0);
    EXPECT_TRUE(o.impulses && o.quiet);
    EXPECT_EQ(o.impulseLog, "/x/impulses.log");
}

// The lowest rate that still serves the largest block: its need fills the ring exactly.
TEST(Options, TakesTheLargestBlockAtTheLowestRateThatServesIt)
{
    Options o;
    std::string error;
    // At the device's 44100 Hz, 8192 * 44100 / 11025 is exactly 32768 frames.
    EXPECT_TRUE(parseOptions({"--rate", "11025", "--block", "8192"}, o, error)) << error;
}

TEST(Options, RefusesWhatIsWrongAndSaysWhat)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;  // a part of the error
    };
    // Limits are tried just outside the range, as 7999 and 8193. The tone must stay strictly below
    // half the rate: 24000 fails at the default 48000, and 22050 at 44100. The frames needed are
    // rounded up: 8192 * 44100 / 8000 = 45158.4 gives 45159, and one hertz below the lowest usable
    // rate, 32770.97 gives 32771.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"extra"}, "unknown argument 'extra'"},
        {{"--rate"}, "--rate needs a value"},
        {{"--rate", "7999"}, "from 8000 to 384000"},
        {{"--rate", "48000.5"}, "whole number"},
        {{"--rate", "48k"}, "not '48k'"},
        {{"--block", "0"}, "from 1 to 8192"},
        {{"--block", "8193"}, "from 1 to 8192"},
        {{"--seconds", "0"}, "above 0"},
        {{"--seconds", "-3"}, "above 0"},
        {{"--seconds", "nan"}, "above 0"},
        {{"--seconds", "86401"}, "at most 86400"},
        {{"--tone", "0"}, "above 0"},
        {{"--tone", "24000"}, "below half the host rate"},
        {{"--rate", "44100", "--tone", "22050"}, "below half the host rate"},
        {{"--settle", "-1"}, "0 or more"},
        {{"--device", ""}, "not empty"},
        {{"--wav", ""}, "not empty"},
        {{"--seconds", "5", "--seconds", "6"}, "--seconds is given twice"},
        {{"--list", "--wav", "x.wav"}, "--list processes no audio"},
        {{"--list", "--tone", "997"}, "--list processes no audio"},
        {{"--impulse-log", "sent.log"}, "it needs --impulses"},
        {{"--impulses", "--impulse-log", ""}, "not empty"},
        {{"--rate", "8000", "--block", "8192"},
         "blocks of 8192 frames at 8000 Hz need 45159 frames of the LZ-3's audio each, more than the plug-in "
         "holds (32768)"},
        {{"--rate", "11024", "--block", "8192"}, "need 32771 frames"},
    };
    for (const Case& k : cases)
    {
        Options o;
        std::string error;
        std::string joined;
        // Joined only to name the failing case in the output.
        for (const std::string& a : k.arguments)
            joined += a + " ";
        EXPECT_FALSE(parseOptions(k.arguments, o, error)) << joined;
        EXPECT_NE(error.find(k.message), std::string::npos) << joined << ": " << error;
    }
}

} // namespace
} // namespace lz3check

// The reader's arithmetic, bit for bit: the loop for steps below 2 against the general
// one on the same random states.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "resample_loop.h"
#include "ring.h"

using namespace DISTRHO;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Steps the short loop must take like the general one: the edges of its range and of
// the whole parts, and host rates from 22.1 kHz to 384 kHz with any trim.
double randomStep(std::mt19937_64& random)
{
    const double edges[] = {std::nextafter(2.0, 0.0), 1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0),
                            0.5, 44100.0 / 48000.0, std::numeric_limits<double>::min()};
    if (random() % 8 == 0)
        return edges[random() % std::size(edges)];
    const double ratio = 44100.0 / std::uniform_real_distribution<double>(22100.0, 384000.0)(random);
    return (std::uniform_real_distribution<double>(-kTrimLimit, kTrimLimit)(random) + 1.0) * ratio;
}

double randomPhase(std::mt19937_64& random)
{
    const double edges[] = {0.0, std::nextafter(1.0, 0.0), 0.5, std::nextafter(0.0, 1.0)};
    if (random() % 8 == 0)
        return edges[random() % std::size(edges)];
    return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

TEST(ResampleLoop, ShortStepLoopGivesTheGeneralLoopsBits)
{
    auto s = std::make_unique<CaptureShared>();
    std::mt19937_64 random(20240917);
    // Floats of many magnitudes and both signs, some equal neighbours.
    for (auto& frame : s->ring)
        for (float& sample : frame)
            sample = random() % 16 == 0 ? 0.25f
                                        : std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random),
                                                     -int(random() % 24));

    constexpr uint32_t kMostFrames = 300;
    std::vector<float> generalLeft(kMostFrames), generalRight(kMostFrames), shortLeft(kMostFrames),
        shortRight(kMostFrames);
    uint64_t frames = 0, underruns = 0;
    for (int call = 0; call < 200000; ++call) {
        const ReadCursor start{uint32_t(random()), randomPhase(random)};
        const double step = randomStep(random);
        const uint32_t wanted = uint32_t(random() % kMostFrames);
        // Enough frames for the block, or fewer, down to none.
        const uint32_t available = uint32_t(random() % 2 ? random() % (2 * kMostFrames + 3) : random() % 4);
        const uint32_t w = start.index + available;

        ReadCursor general = start, quick = start;
        const uint32_t generalPlayed =
            resampleAnyStep(*s, w, general, step, generalLeft.data(), generalRight.data(), wanted);
        const uint32_t quickPlayed = resampleShortStep(*s, w, quick, step, shortLeft.data(), shortRight.data(), wanted);

        ASSERT_EQ(quickPlayed, generalPlayed) << "call " << call;
        ASSERT_EQ(quick.index, general.index) << "call " << call;
        ASSERT_TRUE(sameBits(quick.phase, general.phase)) << "call " << call << ": " << quick.phase << " vs "
                                                          << general.phase;
        for (uint32_t i = 0; i < generalPlayed; ++i) {
            ASSERT_TRUE(sameBits(shortLeft[i], generalLeft[i])) << "call " << call << " frame " << i;
            ASSERT_TRUE(sameBits(shortRight[i], generalRight[i])) << "call " << call << " frame " << i;
        }
        frames += generalPlayed;
        underruns += generalPlayed < wanted;
    }
    // Both ways out of the loop were taken often.
    EXPECT_GT(frames, 10'000'000u);
    EXPECT_GT(underruns, 50'000u);
}

}  // namespace

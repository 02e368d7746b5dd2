// The reader's arithmetic, bit for bit: the loop for steps below 2 against the general
// one on the same random states, and the rounding of every operation on its own, which
// a compiler that fused a multiply and an add would change. This file is compiled with
// -ffp-contract=off, like the capture library, so its own reference arithmetic rounds
// each operation too.

#include <gtest/gtest.h>

#include <algorithm>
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
    ReaderState reader;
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

// (b - a) x phase + a rounded once to double, as a fused multiply-add gives it, lands
// above the midpoint between two floats where the product rounded first lands on it.
// Found by search; the check below proves it still tells the two apart.
constexpr float kA = 1.0f;
constexpr float kB = 1.0f + 5 * 0x1p-23f;
constexpr double kPhase = 0x1.999999a666667p-4;

TEST(ResampleLoop, RoundsEachOperationOnItsOwn)
{
    const float difference = kB - kA;
    ASSERT_NE(float(double(difference) * kPhase + double(kA)), float(std::fma(double(difference), kPhase, double(kA))))
        << "the case no longer tells fused from separate rounding";

    // Through the reader, at the device rate (the short loop) and at 16 kHz (the general one).
    for (const double rate : {44100.0, 16000.0}) {
        SCOPED_TRACE(rate);
        auto s = std::make_unique<CaptureShared>();
        ReaderState reader;
        for (auto& frame : s->ring)
            frame[0] = frame[1] = kA;
        s->ring[1][0] = s->ring[1][1] = kB;
        s->resetSerial = s->streamSerial = reader.serial = 1;
        reader.primed = true;
        reader.phase = kPhase;
        s->readIndex = 0;
        s->writeIndex = 600;
        float left[8], right[8];
        float* const outputs[2] = {left, right};
        readResampled(*s, reader, outputs, 8, rate);
        EXPECT_TRUE(sameBits(left[0], float(double(difference) * kPhase + double(kA)))) << left[0];
        EXPECT_TRUE(sameBits(right[0], left[0]));
    }

    // The trim: alpha x (err - trim) + trim, every operation rounded, over states of
    // which some give other bits when the multiply and the add are fused.
    struct TrimCase {
        uint32_t fill;
        double trim;
        uint32_t frames;
        double rate;
    };
    const TrimCase cases[] = {{944, -0.0029, 512, 48000}, {833, 0.0001, 64, 44100}, {759, 0.0004, 256, 48000},
                              {574, 0.0001, 256, 48000}, {1000, 0.0021, 1024, 96000}, {520, 0.00173, 480, 48000}};
    int fusedDiffers = 0;
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.fill);
        auto s = std::make_unique<CaptureShared>();
        ReaderState reader;
        s->resetSerial = s->streamSerial = reader.serial = 1;
        reader.primed = true;
        reader.trim = c.trim;
        s->writeIndex = c.fill;
        std::vector<float> left(c.frames), right(c.frames);
        float* const outputs[2] = {left.data(), right.data()};
        const uint32_t target = readerTarget(reader, uint32_t(std::ceil(double(c.frames) * (44100.0 / c.rate))));
        readResampled(*s, reader, outputs, c.frames, c.rate);

        const double err = std::clamp((double(c.fill) - double(target)) / double(target) * 0.004, -0.003, 0.003);
        const double alpha = 1.0 - std::exp(-double(c.frames) / (c.rate * 0.5));
        const double expected = alpha * (err - c.trim) + c.trim;
        EXPECT_TRUE(sameBits(reader.trim, expected)) << reader.trim - expected;
        fusedDiffers += !sameBits(std::fma(alpha, err - c.trim, c.trim), expected);
    }
    EXPECT_GT(fusedDiffers, 0) << "no case tells fused from separate rounding";
}

}  // namespace

// What the reader learns of how capture arrives, through the real writer and reader on
// simulated clocks: a device that hands over its 128-frame periods as they are captured
// (or holds them back for a stall and then hands them all over), and a host that calls
// 512-frame blocks at 48 kHz, in real time or faster.

#include <gtest/gtest.h>
#include <miniaudio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ring.h"

using namespace DISTRHO;

namespace {

constexpr double kHostRate = 48000;
constexpr uint32_t kFrames = 512;
constexpr uint32_t kNeed = 471;  // ceil(512 x 44100 / 48000)
constexpr double kBlockSeconds = kFrames / kHostRate;
constexpr uint32_t kPeriod = 128;

struct Drive {
    std::unique_ptr<CaptureShared> s = std::make_unique<CaptureShared>();
    ma_device device{};
    double deviceRate = 44100.0;  // frames per reference second
    double hostSpeed = 1.0;       // blocks per block length of reference time
    double heldUntil = 0.0;       // the device hands nothing over before this
    double now = 0.0;
    uint64_t periods = 0;
    std::vector<float> period = std::vector<float>(2 * kPeriod, 0.5f);
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    double fillSum = 0.0;  // fill at the start of the blocks that played since the last run
    uint64_t playingBlocks = 0;

    // A device that reports `heldBack` frames, opened as the worker opens it.
    explicit Drive(uint32_t heldBack, uint32_t deviceSerial = 1)
    {
        device.pUserData = s.get();
        s->heldBackFrames = heldBack;
        s->deviceSerial = deviceSerial;
        s->streamSerial = s->resetSerial.load();
    }

    void run(double seconds)
    {
        fillSum = 0.0;
        playingBlocks = 0;
        float* const outputs[2] = {left.data(), right.data()};
        for (const double end = now + seconds; now < end; now += kBlockSeconds / hostSpeed) {
            if (now >= heldUntil)
                for (const auto captured = uint64_t(now * deviceRate / kPeriod); periods < captured; ++periods)
                    onCaptureFrames(&device, nullptr, period.data(), kPeriod);
            const uint32_t fill = s->writeIndex - s->readIndex;
            readResampled(*s, outputs, kFrames, kHostRate);
            if (s->primed) {
                fillSum += fill;
                ++playingBlocks;
            }
        }
    }
    void stall(double seconds) { heldUntil = now + seconds; }
    uint32_t target() const { return readerTarget(*s, kNeed); }
    double meanFill() const { return fillSum / double(playingBlocks); }
    uint32_t underruns() const { return s->statUnderruns; }
    uint32_t skips() const { return s->statSkips; }
};

// The device's report covers the first minutes: while it holds, the target is the
// block's need, the headroom and the report; without underruns or falls like it, it
// wears down and the target comes down to what was seen.
TEST(ReaderLearning, DeviceReportCoversTheStartThenWearsDown)
{
    Drive d(2000);
    d.run(60);
    EXPECT_NEAR(d.target(), kNeed + kHeadroomFrames + 2000, 20);
    EXPECT_EQ(d.underruns(), 0u);
    d.run(kPriorHoldSeconds - 60 + 4 * kPriorForgetSeconds);
    EXPECT_LT(d.target(), kNeed + kHeadroomFrames + 200);
    EXPECT_EQ(d.underruns(), 0u);
    EXPECT_EQ(d.skips(), 0u);
}

// What was learned belongs to the device: a new generation of the same device keeps
// it; another device starts from its own report.
TEST(ReaderLearning, LearningBelongsToTheDevice)
{
    Drive d(1500);
    d.run(10);
    const uint32_t learned = d.target();
    ASSERT_GT(learned, kNeed + kHeadroomFrames + 1000);

    d.s->resetSerial = d.s->resetSerial + 1;  // the host switched off and on: same device
    d.s->streamSerial = d.s->resetSerial.load();
    d.run(1);
    EXPECT_EQ(d.s->statRestarts, 2u);
    EXPECT_NEAR(d.target(), learned, 20);

    d.s->heldBackFrames = 300;  // another device
    d.s->deviceSerial = 2;
    d.s->resetSerial = d.s->resetSerial + 1;
    d.s->streamSerial = d.s->resetSerial.load();
    d.run(1);
    EXPECT_NEAR(d.target(), kNeed + kHeadroomFrames + 300, 20);
}

// A stall longer than the target runs the reader dry once. It resumes at the target
// it had, with nothing skipped, and one stall teaches nothing: the latency is what it
// was. A second within a minute is a pattern: it is learned, and the next no longer
// runs dry.
TEST(ReaderLearning, LoneStallCostsOneGapRecurringOneIsLearned)
{
    Drive d(0);
    d.run(60);
    const uint32_t before = d.target();
    const double fillBefore = d.meanFill();
    ASSERT_EQ(d.underruns(), 0u);

    d.stall(0.150);
    d.run(60);
    EXPECT_EQ(d.underruns(), 1u);
    EXPECT_EQ(d.skips(), 0u);
    EXPECT_NEAR(d.target(), before, 20);
    d.run(10);
    EXPECT_NEAR(d.meanFill(), fillBefore, 0.1 * fillBefore);

    d.stall(0.150);
    d.run(30);
    EXPECT_EQ(d.underruns(), 2u);
    d.stall(0.100);
    d.run(30);
    EXPECT_EQ(d.underruns(), 3u);
    const uint32_t learned = d.target();
    EXPECT_GT(learned, before + 4000);  // the lesser of the two, 100 ms
    d.stall(0.100);
    d.run(30);
    EXPECT_EQ(d.underruns(), 3u);
    EXPECT_EQ(d.skips(), 0u);
}

// A late delivery that the device's buffer explains is learned at its first underrun:
// the next one like it plays through. The buffer counts up to kMostHeldBackFrames.
TEST(ReaderLearning, LateDeliveryWithinTheDeviceBufferIsLearnedAtOnce)
{
    Drive d(8000);
    d.run(10);
    EXPECT_NEAR(d.target(), kNeed + kHeadroomFrames + kMostHeldBackFrames, 20);
    d.run(kPriorHoldSeconds + 6 * kPriorForgetSeconds);  // the report has worn down
    ASSERT_LT(d.target(), kNeed + kHeadroomFrames + 200);

    d.stall(0.035);
    d.run(1);
    EXPECT_EQ(d.underruns(), 1u);
    EXPECT_GT(d.target(), kNeed + kHeadroomFrames + 1200);
    d.run(120);
    d.stall(0.035);
    d.run(1);
    EXPECT_EQ(d.underruns(), 1u);
}

// A fall the target covered is kept while falls like it recur, so that a pattern
// holds the target up; once none has come for kDipHoldSeconds it fades.
TEST(ReaderLearning, CoveredFallsHoldTheTargetWhileTheyRecur)
{
    Drive d(3000);
    for (int i = 0; i < 40; ++i) {  // a 40 ms late handover every 15 s, 10 minutes
        d.stall(0.040);
        d.run(15);
    }
    const uint32_t held = d.target();
    EXPECT_EQ(d.underruns(), 0u);
    EXPECT_GT(held, kNeed + kHeadroomFrames + 1200);

    d.run(kDipHoldSeconds - 15);
    EXPECT_NEAR(d.target(), held, 20) << "held for kDipHoldSeconds after the last one";
    d.run(3 * kDipForgetSeconds);
    EXPECT_LT(d.target(), kNeed + kHeadroomFrames + 200);
    EXPECT_EQ(d.underruns(), 0u);
}

// A slow device makes the trim hold the fill below the target by its steady error; the
// target is raised by it, so the fill the block sees stays where matched clocks keep
// it: need + headroom + what was learned. A fast one raises the skip limit instead,
// so that a large target does not skip again and again.
TEST(ReaderLearning, ClockOffsetMovesTheTargetOrTheSkipLimit)
{
    struct Case {
        double ppm;
        double dip;  // learned beforehand, as after stalls
    };
    const Case cases[] = {{0, 0}, {-1000, 0}, {-500, 0}, {1000, 0}, {1000, 6000}, {-1000, 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppm);
        SCOPED_TRACE(c.dip);
        Drive d(0);
        d.deviceRate = 44100.0 * (1.0 + c.ppm * 1e-6);
        for (int minute = 0; minute < 10; ++minute) {
            d.s->fillDip = std::max(d.s->fillDip, c.dip);  // as if falls that deep recurred
            d.s->dipAge = 0.0;
            d.run(60);
        }
        EXPECT_EQ(d.underruns(), 0u);
        EXPECT_EQ(d.skips(), 0u);
        EXPECT_NEAR(d.s->offsetMean * 1e6, c.ppm, 30.0);
        const double lowest = kNeed + std::max(double(kHeadroomFrames), kDipMargin * d.s->fillDip) + d.s->fillDip;
        EXPECT_NEAR(d.meanFill(), c.ppm > 0 ? lowest * (1.0 + c.ppm * 1e-6 / kTrimGain) : lowest,
                    0.02 * lowest + 64);
    }
}

// A host that renders faster than real time for a while runs the reader dry again and
// again; none of that is the device's doing. Back in real time, the reader plays on
// with the offset and the target it had.
TEST(ReaderLearning, FasterThanRealTimeTeachesNothing)
{
    Drive d(0);
    d.deviceRate = 44100.0 * (1.0 - 300e-6);
    d.run(120);
    const double offset = d.s->offsetMean;
    const uint32_t target = d.target();
    ASSERT_EQ(d.underruns(), 0u);

    d.hostSpeed = 4.0;
    d.run(10);
    EXPECT_GT(d.underruns(), 10u);
    d.hostSpeed = 1.0;
    const uint32_t bounceUnderruns = d.underruns();
    d.run(60);
    EXPECT_EQ(d.underruns(), bounceUnderruns);
    EXPECT_EQ(d.skips(), 0u);
    EXPECT_NEAR(d.s->offsetMean, offset, 50e-6);
    EXPECT_NEAR(double(d.target()), double(target), 0.05 * target);
}

}  // namespace

// What the reader learns of how capture arrives, through the real writer and reader on
// simulated clocks: a device that hands over its 128-frame periods as they are captured
// (or holds them back for a while and then hands them all over), and a host that
// calls blocks in real time or faster.

#include <gtest/gtest.h>
#include <miniaudio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ring.h"

using namespace DISTRHO;

namespace {

constexpr uint32_t kPeriod = 128;

struct Host {
    double rate;
    uint32_t frames;
    uint32_t need() const { return uint32_t(std::ceil(frames * 44100.0 / rate)); }
};

constexpr Host k48{48000, 512};  // need 471
constexpr Host k44{44100, 64};   // need 64

struct Drive {
    std::unique_ptr<CaptureShared> s = std::make_unique<CaptureShared>();
    ReaderState reader;
    ma_device device{};
    Host host;
    double deviceRate = 44100.0;  // frames per reference second
    double hostSpeed = 1.0;       // blocks per block length of reference time
    double heldUntil = 0.0;       // the device hands nothing over before this
    double now = 0.0;
    uint64_t periods = 0;
    std::vector<float> period = std::vector<float>(2 * kPeriod);
    std::vector<float> left, right;
    double fillSum = 0.0;  // fill at the start of the blocks that played since the last run
    uint64_t playingBlocks = 0;

    // A device that reports `heldBack` frames, opened as the worker opens it.
    explicit Drive(uint32_t heldBack, Host h = k48) : host(h), left(h.frames), right(h.frames)
    {
        device.pUserData = s.get();
        s->heldBackFrames = heldBack;
        s->deviceSerial = 1;
        s->streamSerial = s->resetSerial.load();
    }

    // Each period carries its frames' numbers (from 1), so an output sample names the
    // device frame it was read at.
    void deliverPeriod()
    {
        for (uint32_t i = 0; i < kPeriod; ++i)
            period[2 * i] = period[2 * i + 1] = float(periods * kPeriod + i + 1);
        onCaptureFrames(&device, nullptr, period.data(), kPeriod);
        ++periods;
    }

    // `block` is called after each block with its output.
    template <typename Block>
    void run(double seconds, Block block)
    {
        fillSum = 0.0;
        playingBlocks = 0;
        float* const outputs[2] = {left.data(), right.data()};
        const double blockSeconds = host.frames / host.rate;
        for (const double end = now + seconds; now < end; now += blockSeconds / hostSpeed) {
            if (now >= heldUntil)
                for (const auto captured = uint64_t(now * deviceRate / kPeriod); periods < captured;)
                    deliverPeriod();
            const uint32_t fill = s->writeIndex - s->readIndex;
            readResampled(*s, reader, outputs, host.frames, host.rate);
            if (reader.primed) {
                fillSum += fill;
                ++playingBlocks;
            }
            block();
        }
    }
    void run(double seconds)
    {
        run(seconds, [] {});
    }
    // The device hands nothing over for `seconds`, then all it captured meanwhile.
    void stall(double seconds) { heldUntil = now + seconds; }
    // The host switched the plug-in off and on: a new generation of the same device.
    void newGeneration()
    {
        s->resetSerial = s->resetSerial + 1;
        s->streamSerial = s->resetSerial.load();
    }
    uint32_t target() const { return readerTarget(reader, host.need()); }
    double meanFill() const { return fillSum / double(playingBlocks); }
    uint32_t underruns() const { return s->statUnderruns; }
    uint32_t skips() const { return s->statSkips; }
};

constexpr double kRecentSeconds = kRecentSlots * kFallSlotSeconds;

// A new device starts from what its audio system reports it holds back, not from
// nothing: the first blocks are covered. Once the report has had its time, the target
// comes down to what the device was seen to do.
TEST(ReaderLearning, DeviceReportStartsTheTargetThenWhatWasSeenHolds)
{
    Drive d(512);
    d.run(1);
    EXPECT_NEAR(d.target(), k48.need() + 512 + kHeadroomFrames, 5);
    d.run(kReportSeconds - 2);
    EXPECT_NEAR(d.target(), k48.need() + 512 + kHeadroomFrames, 5) << "the report holds";
    d.run(60);
    EXPECT_LT(d.target(), k48.need() + kHeadroomFrames + kPeriod + 1);
    EXPECT_EQ(d.underruns(), 0u);
    EXPECT_EQ(d.skips(), 0u);
}

// A device that late-delivers 15 ms every 15 s, and once 35 ms: the deeper one runs the
// reader dry once and is covered while it is recent, then the target comes back to
// what the pattern needs, also across a switch off and on, and stays there.
TEST(ReaderLearning, OneOffLateDeliveryAgesOutWhileThePatternGoesOn)
{
    struct Run {
        uint32_t afterEvent = 0;      // the target a few seconds after the one-off
        uint32_t threeMinutesOn = 0;  // and three minutes after it
        uint32_t final = 0;           // after half an hour
        uint32_t underruns = 0;
    };
    auto play = [](bool oneOff, bool switchedOffAndOn) {
        Run result;
        Drive d(512);
        for (int i = 0; i < 120; ++i) {
            d.stall(oneOff && i == 8 ? 0.035 : 0.015);
            d.run(5);
            if (i == 8)
                result.afterEvent = d.target();
            if (switchedOffAndOn && i == 9)
                d.newGeneration();
            d.run(10);
            if (i == 20)
                result.threeMinutesOn = d.target();
        }
        result.final = d.target();
        result.underruns = d.underruns();
        return result;
    };
    const Run plain = play(false, false);
    EXPECT_LE(plain.underruns, 1u) << "the report covers 11.6 ms, the pattern is 15 ms";
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched);
        const Run event = play(true, switched);
        EXPECT_LE(event.underruns, plain.underruns + 1);
        EXPECT_GT(event.afterEvent, plain.afterEvent + 600) << "the one-off is covered while recent";
        EXPECT_NEAR(event.threeMinutesOn, plain.threeMinutesOn, 0.1 * plain.threeMinutesOn);
        EXPECT_NEAR(event.final, plain.final, 0.1 * plain.final);
    }
}

// A deep late delivery that comes back after the recent slots have let it go is a
// pattern of the device once it has been seen twice: from then on it is covered.
TEST(ReaderLearning, DeepFallSeenTwiceIsCovered)
{
    Drive d(0);
    for (int i = 0; i < 4; ++i) {
        d.stall(0.030);
        d.run(kRecentSeconds + 90);
    }
    EXPECT_EQ(d.underruns(), 2u);
    EXPECT_EQ(d.skips(), 0u);
    EXPECT_GT(d.target(), k48.need() + uint32_t(0.030 * 44100));
}

// A late delivery and its echo a few seconds later are one event, also when a slot
// ends between them; what the audio system reported is no sighting either. Neither may
// hold the target once the one-off has aged out.
TEST(ReaderLearning, OneEventAcrossASlotEndOrBesideTheReportAgesOut)
{
    struct Case {
        const char* name;
        uint32_t heldBack;
        Host host;
        std::vector<double> lateAt;  // seconds into the run
        double late;                 // seconds each
    };
    const double slotEnd = 4 * kFallSlotSeconds;
    const Case cases[] = {
        {"two 40 ms 2 s apart across a slot end", 0, k48, {slotEnd - 1.0, slotEnd + 1.0}, 0.040},
        {"one fall deeper than the report", 512, k44, {30.0}, 0.025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto play = [&](bool withEvents) {
            Drive d(c.heldBack, c.host);
            for (const double at : c.lateAt) {
                d.run(at - d.now);
                if (withEvents)
                    d.stall(c.late);
            }
            d.run(c.lateAt.back() + 150.0 - d.now);
            return d.target();
        };
        const uint32_t plain = play(false);
        EXPECT_NEAR(play(true), plain, 0.1 * plain) << "2.5 minutes after the last";
    }
}

// The target comes down after a one-off no faster than the trim can follow, for a
// device whose clock is fast too (the trim already spends its offset): the way down
// never skips.
TEST(ReaderLearning, WayDownNeverSkips)
{
    for (const Host host : {k44, k48, Host{96000, 64}}) {
        for (const double ppm : {1500.0, 2000.0, -2000.0}) {
            SCOPED_TRACE(testing::Message() << host.rate << "/" << host.frames << " " << ppm << " ppm");
            Drive d(0, host);
            d.deviceRate = 44100.0 * (1.0 + ppm * 1e-6);
            d.run(60);
            const uint32_t before = d.underruns();  // a slow device's, while its offset is learned
            d.stall(0.060);
            d.run(300);
            EXPECT_EQ(d.skips(), 0u);
            EXPECT_LE(d.underruns(), before + 1);
        }
    }
}

// A fast device primes to no less than a block's need and the headroom: one long stall
// then costs one gap, not one at every block that follows it.
TEST(ReaderLearning, FastDeviceStallCostsOneGap)
{
    for (const Host host : {Host{44100, 2048}, Host{48000, 2048}, Host{48000, 1024}, k48}) {
        for (const double ppm : {600.0, 1000.0}) {
            SCOPED_TRACE(testing::Message() << host.rate << "/" << host.frames << " " << ppm << " ppm");
            Drive d(0, host);
            d.deviceRate = 44100.0 * (1.0 + ppm * 1e-6);
            d.run(120);
            ASSERT_EQ(d.underruns(), 0u);
            EXPECT_GE(d.target(), host.need() + kHeadroomFrames);
            d.stall(0.150);
            d.run(10);
            EXPECT_LE(d.underruns(), 1u);
            EXPECT_EQ(d.skips(), 0u);
        }
    }
}

// After an underrun the reader primes again at the target and plays on from where it
// stopped: the audio that came late is played, not thrown away, as long as the fill
// stays within the skip limit.
TEST(ReaderLearning, ResumeAfterUnderrunPlaysTheLateAudio)
{
    for (const Host host : {k44, k48}) {
        SCOPED_TRACE(host.frames);
        Drive d(0, host);
        d.run(5);
        d.stall(0.030);
        float last = 0.0f;            // the last frame played before the gap
        float resumedAt = 0.0f;       // the first after it
        bool inGap = false;
        d.run(5, [&] {
            for (uint32_t i = 0; i < host.frames; ++i) {
                if (d.left[i] == 0.0f) {
                    inGap = true;
                } else if (inGap && resumedAt == 0.0f) {
                    resumedAt = d.left[i];
                } else if (!inGap) {
                    last = d.left[i];
                }
            }
        });
        ASSERT_EQ(d.underruns(), 1u);
        EXPECT_EQ(d.skips(), 0u);
        ASSERT_GT(resumedAt, 0.0f);
        EXPECT_LT(resumedAt - last, 2.0f) << "played on from where it stopped";
    }
}

// What was learned belongs to the device: a new generation of the same device keeps it;
// another device starts from its own report.
TEST(ReaderLearning, LearningBelongsToTheDevice)
{
    Drive d(1500);
    d.run(10);
    const uint32_t learned = d.target();
    ASSERT_NEAR(learned, k48.need() + 1500 + 375, 25);

    d.newGeneration();
    d.run(1);
    EXPECT_EQ(d.s->statRestarts, 2u);
    EXPECT_NEAR(d.target(), learned, 20);

    d.s->heldBackFrames = 300;
    d.s->deviceSerial = 2;
    d.newGeneration();
    d.run(1);
    EXPECT_NEAR(d.target(), k48.need() + 300 + kHeadroomFrames, 20);
}

// The trim holds the fill's mean off the target for a device whose clock is off; the
// target moves by as much, so that the mean rests at need + estimate + margin whatever
// the clocks, and the offset is measured. A fast device's target stays at need + 192
// at least, and its mean above that by the trim's steady excess.
TEST(ReaderLearning, ClockOffsetKeepsTheMeanFillInPlace)
{
    for (const double ppm : {0.0, -1000.0, -300.0, 300.0, 1000.0}) {
        SCOPED_TRACE(ppm);
        Drive d(0);
        d.deviceRate = 44100.0 * (1.0 + ppm * 1e-6);
        d.run(300);
        d.run(60);
        EXPECT_EQ(d.underruns(), 0u);
        EXPECT_EQ(d.skips(), 0u);
        EXPECT_NEAR(d.reader.offset * 1e6, ppm, 30.0);
        const double margin = std::max(double(kHeadroomFrames), kFallMargin * d.reader.estimate);
        const double floor = (k48.need() + kHeadroomFrames) * (1.0 + d.reader.offset / kTrimGain);
        const double mean = std::max(k48.need() + d.reader.estimate + margin, floor);
        EXPECT_NEAR(d.meanFill(), mean, 0.02 * mean);
    }
}

// Capture that comes short by more than the trim can follow (here 0.4 %, as a source
// that drops out now and then does) runs the reader dry now and then. The offset it
// measures must not drive the target up to the ring's size and then, past the trim's
// gain, down to its least, dry at every block.
TEST(ReaderLearning, CaptureBeyondTheTrimsReachKeepsTheTargetNear)
{
    Drive d(1764);
    d.deviceRate = 44100.0 * (1.0 - 0.004);
    d.run(600);
    EXPECT_LT(d.underruns(), 100u);
    const double margin = std::max(double(kHeadroomFrames), kFallMargin * d.reader.estimate);
    EXPECT_LE(d.target(), 2.0 * (k48.need() + d.reader.estimate + margin) + 1.0);
}

// A host that renders faster than real time for a while runs the reader dry again and
// again; none of that is the device's doing. Back in real time, the reader plays on
// with the offset and the target it had.
TEST(ReaderLearning, FasterThanRealTimeTeachesNothing)
{
    Drive d(0);
    d.deviceRate = 44100.0 * (1.0 - 300e-6);
    d.run(120);
    const double offset = d.reader.offset;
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
    EXPECT_NEAR(d.reader.offset, offset, 50e-6);
    EXPECT_NEAR(double(d.target()), double(target), 0.05 * target);
}

}  // namespace

// The ring's writer and reader, driven directly on a plain record and reader state
// whose indices and fields are set by hand.

#include <gtest/gtest.h>
#include <miniaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ring.h"

using namespace DISTRHO;

namespace {

constexpr uint32_t kSerial = 7;          // generation of the running stream in the reader cases
constexpr uint32_t kReadAt = 100;        // readIndex relative to the pattern's origin
constexpr uint32_t kNearWrap = 0u - 120;  // origin that puts readIndex 20 frames before 2^32
constexpr float kUntouched = 777.0f;     // output value the reader must overwrite
constexpr uint32_t kGuardFrames = 16;    // output frames past the block that must stay untouched

// A heap record holding a ramp: the frame at counter origin + j has left = j and
// right = -j, so an output sample names the position it was interpolated at, and the
// right channel must be the exact negation of the left.
struct RampRecord {
    std::unique_ptr<CaptureShared> s = std::make_unique<CaptureShared>();
    ReaderState reader;
    uint32_t origin;

    explicit RampRecord(uint32_t origin) : origin(origin)
    {
        for (uint32_t j = 0; j < kRingFrames; ++j) {
            s->ring[(origin + j) & kRingMask][0] = float(j);
            s->ring[(origin + j) & kRingMask][1] = -float(j);
        }
        s->resetSerial = kSerial;
        s->streamSerial = kSerial;
        reader.serial = kSerial;
    }
    void setIndices(uint32_t readAt, uint32_t fill)
    {
        s->readIndex = origin + readAt;
        s->writeIndex = origin + readAt + fill;
    }
    uint32_t readAt() const { return s->readIndex.load() - origin; }
};

// Two channel buffers with guard frames behind the block, prefilled with kUntouched.
struct Block {
    uint32_t frames;
    std::vector<float> left, right;

    explicit Block(uint32_t frames)
        : frames(frames), left(frames + kGuardFrames, kUntouched), right(frames + kGuardFrames, kUntouched)
    {
    }
    void read(CaptureShared& s, ReaderState& reader, double hostRate)
    {
        float* const outputs[2] = {left.data(), right.data()};
        readResampled(s, reader, outputs, frames, hostRate);
    }
    bool silentFrom(uint32_t first) const
    {
        for (uint32_t i = first; i < frames; ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                return false;
        return true;
    }
    bool guardsUntouched() const
    {
        for (uint32_t i = frames; i < frames + kGuardFrames; ++i)
            if (left[i] != kUntouched || right[i] != kUntouched)
                return false;
        return true;
    }
};

double clampedError(uint32_t fill, uint32_t target)
{
    return std::clamp((double(fill) - double(target)) / double(target) * 0.004, -0.003, 0.003);
}

// The trim after one call that played with `fill` against `target`.
double trimAfter(double trim, uint32_t fill, uint32_t target, uint32_t frames, double hostRate)
{
    const double alpha = 1.0 - std::exp(-double(frames) / (hostRate * 0.5));
    return alpha * (clampedError(fill, target) - trim) + trim;
}

// ---------------------------------------------------------------------------------
// Reader table

enum class Generation { current, resetMoved, streamStopped, streamOther };
enum class Outcome { reset, waits, refused, plays, skips };

struct HostSetting {
    double rate;
    uint32_t frames;
    double estimate;     // the fall of the fill below its mean that the reader covers
    double offset;       // the device's measured clock offset
    uint32_t target;     // expected target fill
    uint32_t skipLimit;  // expected fill beyond which it jumps
};

// Target = (need + estimate + margin) / (1 + offset / 0.004), at least need + 192, within
// [512, 32768], where need = ceil(frames x 44100 / rate) and the margin is 192 or a
// quarter of the estimate.
// The skip limit is 1536 over the target, plus target x offset / 0.004 for a fast device.
const HostSetting kHostSettings[] = {
    {44100, 64, 0, 0, 512, 2048},
    {44100, 1024, 0, 0, 1216, 2752},
    {48000, 512, 0, 0, 663, 2199},
    {96000, 1024, 0, 0, 663, 2199},
    {48000, 512, 300, 0, 963, 2499},
    {48000, 512, 2000, 0, 2971, 4507},       // a deep estimate widens the margin to 500
    {48000, 512, 0, -0.0005, 758, 2294},     // 663 / 0.875
    {48000, 512, 0, -0.002, 1326, 2862},     // the fill's mean rests at half the target
    {48000, 512, 0, 0.001, 663, 2364},       // 663 / 1.25 is below need + 192: a fast device primes there too
    {44100, 30000, 5000, 0, 32768, 34304},   // capped at the ring: the largest block it serves
    {48000, 0, 0, 0, 512, 2048},             // an empty block still primes and skips, and cannot move the trim
};

struct ReaderCase {
    std::string name;
    HostSetting host;
    uint32_t fill;
    bool primed;
    double phase;
    double trim;
    Generation generation;
    Outcome outcome;
};

// Situations relative to the target, or to the skip limit, applied to every host
// setting. A reader that is not primed has phase 0 but may keep a trim from before an
// underrun.
constexpr int64_t kAtSkipLimit = 1 << 20;  // fill offsets from here on count from the skip limit

struct Situation {
    const char* name;
    int64_t fillOverTarget;
    bool primed;
    double phase;
    double trim;
    Outcome outcome;
};

const Situation kSituations[] = {
    {"BelowTargetWaits", -1, false, 0.0, -0.001, Outcome::waits},
    {"AtTargetPlays", 0, false, 0.0, -0.001, Outcome::plays},
    {"PlayingBelowTargetPlaysOn", -1, true, 0.375, 0.0015, Outcome::plays},
    {"AtSkipLimitPlaysOn", kAtSkipLimit, true, 0.25, 0.002, Outcome::plays},
    {"PastSkipLimitSkips", kAtSkipLimit + 1, true, 0.25, 0.002, Outcome::skips},
    {"PrimingPastSkipLimitSkips", kAtSkipLimit + 1, false, 0.0, -0.001, Outcome::skips},
};

std::vector<ReaderCase> readerCases()
{
    std::vector<ReaderCase> cases;
    for (const HostSetting& h : kHostSettings) {
        const std::string setting = "r" + std::to_string(int(h.rate)) + "f" + std::to_string(h.frames) +
                                    (h.estimate > 0 ? "e" + std::to_string(int(h.estimate)) : "") +
                                    (h.offset < 0 ? "slow" + std::to_string(int(-h.offset * 1e6)) : "") +
                                    (h.offset > 0 ? "fast" + std::to_string(int(h.offset * 1e6)) : "") + "_";
        for (const Situation& s : kSituations) {
            const auto fill = uint32_t(s.fillOverTarget >= kAtSkipLimit / 2
                                           ? int64_t(h.skipLimit) + s.fillOverTarget - kAtSkipLimit
                                           : int64_t(h.target) + s.fillOverTarget);
            if (fill <= kRingFrames)
                cases.push_back({setting + s.name, h, fill, s.primed, s.phase, s.trim, Generation::current,
                                 s.outcome});
        }
    }
    const HostSetting h48{48000, 512, 0, 0, 663, 2199};
    const HostSetting h44{44100, 64, 0, 0, 512, 2048};
    const ReaderCase more[] = {
        // A generation change drops the ring and the reader's state whatever they were.
        {"ResetSerialMovedResets", h48, 1000, true, 0.4, 0.002, Generation::resetMoved, Outcome::reset},
        {"StreamStoppedResets", h48, 1000, true, 0.4, 0.002, Generation::streamStopped, Outcome::reset},
        {"StreamOfOtherGenerationResets", h48, 1000, true, 0.4, 0.002, Generation::streamOther, Outcome::reset},
        {"NotPrimedStreamStoppedResets", h48, 1000, false, 0.0, 0.0, Generation::streamStopped, Outcome::reset},
        // The correction saturates at +-0.003 beyond three quarters of the target.
        {"FarAboveTargetClampsTrim", h44, 1024, true, 0.0, 0.0025, Generation::current, Outcome::plays},
        {"FarBelowTargetClampsTrim", h44, 100, true, 0.5, -0.0025, Generation::current, Outcome::plays},
        // A block that needs more than the ring holds, or a rate that is not positive,
        // is refused even while playing.
        {"BlockBeyondRingIsRefused", {44100, 40000, 0, 0, 0, 0}, 32768, true, 0.5, 0.001, Generation::current,
         Outcome::refused},
        {"ZeroRateIsRefused", {0, 64, 0, 0, 0, 0}, 1000, true, 0.5, 0.001, Generation::current, Outcome::refused},
        {"NegativeZeroRateIsRefused", {-0.0, 64, 0, 0, 0, 0}, 1000, true, 0.5, 0.001, Generation::current,
         Outcome::refused},
        {"NegativeRateIsRefused", {-48000, 512, 0, 0, 0, 0}, 1000, true, 0.5, 0.001, Generation::current,
         Outcome::refused},
        {"NaNRateIsRefused", {std::nan(""), 64, 0, 0, 0, 0}, 1000, true, 0.5, 0.001, Generation::current,
         Outcome::refused},
        {"NegativeRateEmptyBlockIsRefused", {-44100, 0, 0, 0, 0, 0}, 1000, true, 0.5, 0.001, Generation::current,
         Outcome::refused},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    return cases;
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public testing::TestWithParam<std::tuple<ReaderCase, uint32_t>> {};

TEST_P(ReaderTable, Call)
{
    const auto& [c, origin] = GetParam();
    RampRecord rec(origin);
    CaptureShared& s = *rec.s;
    ReaderState& reader = rec.reader;
    rec.setIndices(kReadAt, c.fill);
    reader.primed = c.primed;
    reader.phase = c.phase;
    reader.trim = c.trim;
    reader.estimate = c.host.estimate;
    reader.offset = c.host.offset;
    reader.fillMean = c.fill;
    switch (c.generation) {
    case Generation::current: break;
    case Generation::resetMoved: s.resetSerial = kSerial + 1; s.streamSerial = kSerial + 1; break;
    case Generation::streamStopped: s.streamSerial = 0; break;
    case Generation::streamOther: s.streamSerial = kSerial - 1; break;
    }
    const uint32_t writeIndex = s.writeIndex;
    if (c.outcome != Outcome::reset && c.host.target > 0) {
        const auto need = uint32_t(std::ceil(c.host.frames * 44100.0 / c.host.rate));
        EXPECT_EQ(readerTarget(reader, need), c.host.target);
        EXPECT_EQ(readerSkipLimit(reader, c.host.target), c.host.skipLimit);
    }

    Block out(c.host.frames);
    out.read(s, reader, c.host.rate);

    EXPECT_TRUE(out.guardsUntouched());
    EXPECT_EQ(s.writeIndex, writeIndex);
    switch (c.outcome) {
    case Outcome::reset:
        EXPECT_TRUE(out.silentFrom(0));
        EXPECT_EQ(s.readIndex, writeIndex);
        EXPECT_EQ(reader.serial, s.resetSerial.load());
        EXPECT_FALSE(reader.primed);
        EXPECT_EQ(reader.trim, 0.0);
        EXPECT_EQ(reader.phase, 0.0);
        return;
    case Outcome::waits:
    case Outcome::refused:
        EXPECT_TRUE(out.silentFrom(0));
        EXPECT_EQ(rec.readAt(), kReadAt);
        EXPECT_FALSE(reader.primed);
        EXPECT_EQ(reader.trim, c.trim);
        // Waiting keeps the phase (0 for a reader that is not primed); a refused block
        // drops it, as the reader will prime again.
        EXPECT_EQ(reader.phase, c.outcome == Outcome::refused ? 0.0 : c.phase);
        return;
    case Outcome::plays:
    case Outcome::skips: break;
    }

    // Where the block starts reading, and with which fill it steers the trim.
    const bool skips = c.outcome == Outcome::skips;
    const double start = skips ? double(kReadAt + c.fill - c.host.target) : kReadAt + c.phase;
    const uint32_t steeringFill = skips ? c.host.target : c.fill;

    EXPECT_TRUE(reader.primed);
    EXPECT_NEAR(reader.trim, trimAfter(c.trim, steeringFill, c.host.target, c.host.frames, c.host.rate), 1e-15);
    EXPECT_LE(std::abs(reader.trim), 0.003);
    const double step = (reader.trim + 1.0) * (44100.0 / c.host.rate);

    if (c.host.frames > 0) {
        EXPECT_EQ(out.left[0], float(start)) << "first frame reads the start position exactly";
        for (uint32_t i = 0; i < c.host.frames; ++i) {
            ASSERT_NEAR(out.left[i], start + i * step, 1e-3) << "frame " << i;
            ASSERT_EQ(out.right[i], -out.left[i]) << "frame " << i;
        }
    }
    // The block consumed exactly the positions it played.
    EXPECT_GE(reader.phase, 0.0);
    EXPECT_LT(reader.phase, 1.0);
    EXPECT_NEAR(rec.readAt() + reader.phase, start + c.host.frames * step, 1e-6);
}

std::string caseName(const testing::TestParamInfo<ReaderTable::ParamType>& info)
{
    return std::get<0>(info.param).name + (std::get<1>(info.param) == 0 ? "" : "_NearWrap");
}

INSTANTIATE_TEST_SUITE_P(Ring, ReaderTable,
                         testing::Combine(testing::ValuesIn(readerCases()), testing::Values(0u, kNearWrap)),
                         caseName);

// ---------------------------------------------------------------------------------
// Reader sequences

// Interleaved stereo frames as miniaudio delivers them, fed through a real device object.
struct Capture {
    ma_device device{};
    explicit Capture(CaptureShared& s) { device.pUserData = &s; }
    void deliver(const float* frames, uint32_t count) { onCaptureFrames(&device, nullptr, frames, count); }
};

// Floats of many magnitudes and both signs, the same on every run.
struct Noise {
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        const float mantissa = float(state >> 8) / float(1u << 24);  // [0, 1)
        const int exponent = -int((state >> 3) % 20);
        return std::ldexp(state & 1 ? -mantissa : mantissa, exponent);
    }
};

// A generation's first call drops what the ring holds; nothing plays while no stream of
// the current generation runs; a new generation starts over from the frames after its reset.
TEST(Ring, GenerationsDropOldAudio)
{
    auto s = std::make_unique<CaptureShared>();
    ReaderState reader;
    Capture capture(*s);
    std::vector<float> source(2 * 5000);  // frame i carries i + 1 and -(i + 1)
    for (size_t i = 0; i < source.size() / 2; ++i) {
        source[2 * i] = float(i + 1);
        source[2 * i + 1] = -float(i + 1);
    }
    uint32_t delivered = 0;
    auto deliver = [&](uint32_t count) {
        capture.deliver(&source[2 * delivered], count);
        delivered += count;
    };
    Block out(512);  // at 48 kHz: target 663

    // First call after construction, with a stream already running and a fill past the target.
    s->streamSerial = 1;
    deliver(700);
    out.read(*s, reader, 48000);
    EXPECT_TRUE(out.silentFrom(0));
    EXPECT_EQ(s->readIndex, 700u);
    EXPECT_EQ(reader.serial, 1u);
    EXPECT_FALSE(reader.primed);
    deliver(663);
    out.read(*s, reader, 48000);
    EXPECT_TRUE(reader.primed);
    EXPECT_EQ(out.left[0], 701.0f);
    EXPECT_EQ(out.right[0], -701.0f);
    EXPECT_FALSE(out.silentFrom(511));

    // The worker closed the stream: every call drops what arrived.
    s->streamSerial = 0;
    for (int call = 0; call < 2; ++call) {
        deliver(700);
        out.read(*s, reader, 48000);
        EXPECT_TRUE(out.silentFrom(0));
        EXPECT_EQ(s->readIndex, delivered);
        EXPECT_FALSE(reader.primed);
    }

    // A new generation with its stream already running: one reset, then the new frames play.
    s->resetSerial = 2;
    s->streamSerial = 2;
    deliver(663);
    out.read(*s, reader, 48000);
    EXPECT_TRUE(out.silentFrom(0));
    EXPECT_EQ(s->readIndex, delivered);
    EXPECT_EQ(reader.serial, 2u);
    const uint32_t firstNew = delivered;
    deliver(663);
    out.read(*s, reader, 48000);
    EXPECT_EQ(out.left[0], float(firstNew + 1));
    EXPECT_FALSE(out.silentFrom(511));
}

// At the device rate with the fill held at the target, the reader is a plain copy:
// step 1, phase 0, trim 0, every sample bit for bit. Counters start before 2^32 and
// wrap during the run.
TEST(Ring, DeviceRateAtTargetCopiesBitForBit)
{
    for (const auto& [frames, target] : {std::pair<uint32_t, uint32_t>{64, 512}, {1024, 1216}}) {
        SCOPED_TRACE(frames);
        auto s = std::make_unique<CaptureShared>();
        ReaderState reader;
        s->writeIndex = s->readIndex = 0u - 3000;
        s->streamSerial = 1;
        Capture capture(*s);
        Noise noise{frames};
        std::vector<float> source(2 * (target + 60 * frames));
        for (float& v : source)
            v = noise.next();
        Block out(frames);

        out.read(*s, reader, 44100);  // first call of the generation: reset
        ASSERT_EQ(s->readIndex, s->writeIndex);
        const uint32_t origin = s->writeIndex;

        // Deliver in device periods until the fill is back at the target, then read.
        uint32_t delivered = 0;
        for (uint32_t block = 0; block < 60; ++block) {
            const uint32_t want = target + block * frames;
            while (delivered < want) {
                const uint32_t n = std::min(128u, want - delivered);
                capture.deliver(&source[2 * delivered], n);
                delivered += n;
            }
            ASSERT_EQ(s->writeIndex - s->readIndex, target);
            out.read(*s, reader, 44100);
            ASSERT_TRUE(reader.primed);
            ASSERT_EQ(reader.trim, 0.0);
            ASSERT_EQ(reader.phase, 0.0);
            ASSERT_EQ(s->readIndex - origin, (block + 1) * frames);
            for (uint32_t i = 0; i < frames; ++i) {
                const float* expected = &source[2 * (block * frames + i)];
                ASSERT_EQ(std::memcmp(&out.left[i], &expected[0], sizeof(float)), 0) << block << "/" << i;
                ASSERT_EQ(std::memcmp(&out.right[i], &expected[1], sizeof(float)), 0) << block << "/" << i;
            }
        }
    }
}

// Each output frame is a linear interpolation whose difference b - a is single
// precision and whose product and sum are double, rounded once to single; the step is
// (trim + 1) x ratio. Several starting trims, so that some of them tell that order from
// trim x ratio + ratio.
TEST(Ring, InterpolatesWithSingleDifferenceAndDoubleProduct)
{
    constexpr uint32_t kFrames = 6;
    constexpr double kRate = 48000;
    constexpr double kRatio = 44100.0 / kRate;
    constexpr uint32_t kTarget = 512;  // six frames need 6 + 192, raised to the smallest target
    constexpr uint32_t kStart = 0u - 2;  // the block crosses the counter wrap
    auto s = std::make_unique<CaptureShared>();
    ReaderState reader;
    Noise noise{12345};
    for (auto& slot : s->ring) {
        slot[0] = noise.next();
        slot[1] = noise.next();
    }
    s->resetSerial = s->streamSerial = reader.serial = kSerial;

    int differsFromAllDouble = 0, differsFromAllSingle = 0, differsInStepOrder = 0;
    for (const double trim : {0.0012, -0.0007, 0.0021, -0.0029, 0.0004, 0.0017, -0.0013, 0.0026}) {
        SCOPED_TRACE(trim);
        s->readIndex = kStart;
        s->writeIndex = kStart + kTarget + 300;
        reader.primed = true;
        reader.phase = 0.3;
        reader.trim = trim;

        Block out(kFrames);
        out.read(*s, reader, kRate);

        ASSERT_NEAR(reader.trim, trimAfter(trim, kTarget + 300, kTarget, kFrames, kRate), 1e-15);
        const double step = (reader.trim + 1.0) * kRatio;
        const double otherStep = reader.trim * kRatio + kRatio;
        uint32_t r = kStart;
        double phase = 0.3, otherPhase = 0.3;
        for (uint32_t i = 0; i < kFrames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const float a = s->ring[r & kRingMask][ch];
                const float b = s->ring[(r + 1) & kRingMask][ch];
                const float expected = float(double(b - a) * phase + double(a));
                const float* got = ch == 0 ? &out.left[i] : &out.right[i];
                EXPECT_EQ(std::memcmp(got, &expected, sizeof(float)), 0)
                    << "frame " << i << " channel " << ch << ": " << *got << " vs " << expected;
                differsFromAllDouble += expected != float((double(b) - double(a)) * phase + double(a));
                differsFromAllSingle += expected != (b - a) * float(phase) + a;
            }
            const double pos = phase + step;
            r += uint32_t(pos);
            phase = pos - uint32_t(pos);
            const double otherPos = otherPhase + otherStep;
            otherPhase = otherPos - uint32_t(otherPos);
        }
        EXPECT_EQ(s->readIndex, r);
        EXPECT_EQ(reader.phase, phase);
        differsInStepOrder += otherPhase != phase;
    }
    // The data must tell this arithmetic from its neighbours, or the check says nothing.
    EXPECT_GT(differsFromAllDouble, 0);
    EXPECT_GT(differsFromAllSingle, 0);
    EXPECT_GT(differsInStepOrder, 0);
}

// An underrun keeps what the block already played, silences the rest, and plays again
// from where it stopped only once the fill is back at the target.
TEST(Ring, UnderrunInMidBlockKeepsEarlierFramesAndPrimesAgain)
{
    for (const uint32_t origin : {0u, kNearWrap}) {
        SCOPED_TRACE(origin);
        RampRecord rec(origin);
        CaptureShared& s = *rec.s;
        ReaderState& reader = rec.reader;
        constexpr uint32_t kFill = 40;
        rec.setIndices(kReadAt, kFill);
        reader.primed = true;

        Block out(64);
        out.read(s, reader, 44100);

        uint32_t played = 0;
        while (played < out.frames && out.left[played] != 0.0f)
            ++played;
        // It plays every frame it can interpolate inside the fill, and none beyond.
        ASSERT_GE(played, kFill - 2);
        for (uint32_t i = 0; i < played; ++i) {
            EXPECT_NEAR(out.left[i], kReadAt + i * ((reader.trim + 1.0)), 1e-3) << i;
            EXPECT_LE(out.left[i], double(kReadAt + kFill - 1)) << i;
            EXPECT_EQ(out.right[i], -out.left[i]) << i;
        }
        EXPECT_TRUE(out.silentFrom(played));
        EXPECT_FALSE(reader.primed);
        EXPECT_EQ(reader.phase, 0.0);
        EXPECT_DOUBLE_EQ(reader.trim, trimAfter(0.0, kFill, 512, 64, 44100)) << "the trim survives an underrun";
        const uint32_t stoppedAt = rec.readAt();
        EXPECT_LE(stoppedAt, kReadAt + kFill);
        EXPECT_GE(stoppedAt, kReadAt + kFill - 2);
        EXPECT_NEAR(stoppedAt, out.left[played - 1], 1.0);

        // Not primed: one frame short of the target waits, the target plays on from there.
        s.writeIndex = origin + stoppedAt + 511;
        out.read(s, reader, 44100);
        EXPECT_TRUE(out.silentFrom(0));
        EXPECT_EQ(rec.readAt(), stoppedAt);
        s.writeIndex = origin + stoppedAt + 512;
        out.read(s, reader, 44100);
        EXPECT_TRUE(reader.primed);
        EXPECT_EQ(out.left[0], float(stoppedAt));
        EXPECT_NEAR(out.left[63], stoppedAt + 63 * (reader.trim + 1.0), 1e-3);
    }
}

// The statistics count what a listener would notice: a new generation, a block that ran
// dry, and a jump that throws played audio away (not one made while priming).
TEST(Ring, StatisticsCountWhatTheReaderDid)
{
    RampRecord rec(kNearWrap);
    CaptureShared& s = *rec.s;
    ReaderState& reader = rec.reader;
    reader.serial = 0;  // the first call meets a new generation
    Block out(64);
    auto stats = [&] { return getReaderStats(s); };

    rec.setIndices(kReadAt, 1000);
    out.read(s, reader, 44100);
    EXPECT_EQ(stats().restarts, 1u);
    s.streamSerial = 0;  // the worker closed the stream: every call resets, one restart only
    out.read(s, reader, 44100);
    out.read(s, reader, 44100);
    EXPECT_EQ(stats().restarts, 1u);
    s.streamSerial = kSerial;

    const uint32_t target = readerTarget(reader, 64);
    rec.setIndices(kReadAt, readerSkipLimit(reader, target) + 1);
    out.read(s, reader, 44100);  // primes with a skip: nothing played was lost
    ASSERT_TRUE(reader.primed);
    EXPECT_EQ(stats().skips, 0u);
    EXPECT_EQ(stats().target, readerTarget(reader, 64));
    EXPECT_EQ(stats().fill, target);
    EXPECT_EQ(stats().trim, reader.trim);

    s.writeIndex = s.readIndex.load() + readerSkipLimit(reader, readerTarget(reader, 64)) + 1;
    out.read(s, reader, 44100);
    EXPECT_EQ(stats().skips, 1u);
    EXPECT_EQ(stats().underruns, 0u);

    s.writeIndex = s.readIndex.load() + 10;
    out.read(s, reader, 44100);
    ASSERT_FALSE(reader.primed);
    EXPECT_EQ(stats().underruns, 1u);
    EXPECT_EQ(stats().fill, 10u);

    s.resetSerial = kSerial + 1;
    s.streamSerial = kSerial + 1;
    out.read(s, reader, 44100);
    const ReaderStats last = stats();
    EXPECT_EQ(last.restarts, 2u);
    EXPECT_EQ(last.skips, 1u);
    EXPECT_EQ(last.underruns, 1u);
}

// ---------------------------------------------------------------------------------
// Writer table

struct WriterCase {
    const char* name;
    uint32_t writeAt;  // writeIndex before the call
    uint32_t fill;     // readIndex = writeAt - fill
    uint32_t count;
    bool nullInput;
    uint32_t stored;
};

const WriterCase kWriterCases[] = {
    {"EmptyRingStoresThePeriod", 0, 0, 128, false, 128},
    {"StoresAnyCount", 1000, 10, 1, false, 1},
    {"ZeroFramesStoreNothing", 1000, 10, 0, false, 0},
    {"WrapsTheCounter", 0u - 50, 1000, 128, false, 128},
    {"ExactlyFullStoresNothing", 5000, kRingFrames, 128, false, 0},
    {"ExactlyFullAcrossWrapStoresNothing", 20, kRingFrames, 128, false, 0},
    {"PartlyFreeKeepsOldestFrames", 40000, kRingFrames - 50, 128, false, 50},
    {"PartlyFreeAcrossWrap", 0u - 30, kRingFrames - 100, 128, false, 100},
    {"OneSlotFree", 7, kRingFrames - 1, 128, false, 1},
    {"PeriodLargerThanRing", 3, 0, kRingFrames + 5000, false, kRingFrames},
    {"NullInputStoresNothing", 0, 0, 128, true, 0},
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriterTable : public testing::TestWithParam<WriterCase> {};

TEST_P(WriterTable, Call)
{
    const WriterCase& c = GetParam();
    auto s = std::make_unique<CaptureShared>();
    for (uint32_t slot = 0; slot < kRingFrames; ++slot)
        s->ring[slot][0] = s->ring[slot][1] = -1.0f - float(slot);
    s->writeIndex = c.writeAt;
    s->readIndex = c.writeAt - c.fill;
    std::vector<float> input(2 * size_t(c.count));
    for (uint32_t i = 0; i < c.count; ++i) {
        input[2 * i] = 1000.25f + float(i);
        input[2 * i + 1] = 0.5f + float(i);
    }

    Capture capture(*s);
    capture.deliver(c.nullInput ? nullptr : input.data(), c.count);

    EXPECT_EQ(s->writeIndex, c.writeAt + c.stored);
    EXPECT_EQ(s->readIndex, c.writeAt - c.fill);
    for (uint32_t j = 0; j < kRingFrames; ++j) {
        const float* slot = s->ring[(c.writeAt + j) & kRingMask];
        const uint32_t untouched = (c.writeAt + j) & kRingMask;
        if (j < c.stored) {
            ASSERT_EQ(slot[0], input[2 * j]) << j;
            ASSERT_EQ(slot[1], input[2 * j + 1]) << j;
        } else {
            ASSERT_EQ(slot[0], -1.0f - float(untouched)) << j;
            ASSERT_EQ(slot[1], -1.0f - float(untouched)) << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ring, WriterTable, testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

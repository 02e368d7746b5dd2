// The reader proven frame by frame: the real writer (onCaptureFrames) and reader
// (readResampled) on simulated clocks (bench/drift), every device frame numbered and
// every output frame judged against the one before it. A row is how capture arrives,
// the host's rate and block, the device clock's offset and what goes wrong on the way.
// Each row holds the reader to:
//   - no fault: every discontinuity is an underrun, a skip or a restart the reader
//     counted (frame_judge.h);
//   - at most the underruns the row's late deliveries and stalls call for, and none
//     after a recurring pattern's second sighting;
//   - at most the skips the row allows (none for a target coming back down);
//   - for one-off events, a target that from 2.5 minutes after the event is within
//     10 % of the same run without the event;
//   - for a new device, no underrun in its first minute where the platform's start
//     covers what comes, and the steady target from the second minute on.
// Deterministic: fixed seeds, simulated time only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame_judge.h"
#include "judged_run.h"
#include "reader_policy.h"

using namespace DISTRHO;
using namespace DISTRHO::drift;

namespace {

// ---------------------------------------------------------------------------------
// The judge itself, on hand-made output.

// An output frame read at source position `at`, interpolated as the reader does; NaN
// gives silence.
void outputFrame(double at, float& left, float& right)
{
    if (std::isnan(at)) {
        left = right = 0.0f;
        return;
    }
    const auto n = uint64_t(std::floor(at));
    float al, ar, bl, br;
    numberFrame(n, al, ar);
    numberFrame(n + 1, bl, br);
    const double phase = at - double(n);
    left = float(double(bl - al) * phase + double(al));
    right = float(double(br - ar) * phase + double(ar));
}

struct HandBlock {
    std::vector<double> positions;  // NaN: silence; -1: a garbled frame
    BlockCounts counts;
};

// `frames` positions from `from` on by `step`.
std::vector<double> run(double from, double step, uint32_t frames)
{
    std::vector<double> out;
    for (uint32_t i = 0; i < frames; ++i)
        out.push_back(from + step * i);
    return out;
}

std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<double> silence(uint32_t frames)
{
    return std::vector<double>(frames, NAN);
}

constexpr double kStep = 44100.0 / 48000.0 * (1 + 0.001);

struct JudgeCase {
    const char* name;
    std::vector<HandBlock> blocks;
    std::vector<Discontinuity> expected;  // in order
};

std::vector<JudgeCase> judgeCases()
{
    // Positions that cross the left channel's wrap (65535 -> 0) and the right one's
    // (43690 -> 43691) while playing.
    const double l = 65536.0 * 3 - 40.3, r = 43690.0 - 30.7;
    return {
        {"SteadyAcrossTheLeftWrap", {{run(l, kStep, 64), {}}, {run(l + 64 * kStep, kStep, 64), {}}}, {}},
        {"SteadyAcrossTheRightWrap", {{run(r, kStep, 64), {}}, {run(r + 64 * kStep, kStep, 64), {}}}, {}},
        {"UncountedJumpOf32", {{run(l, kStep, 64), {}}, {run(l + 64 * kStep + 32, kStep, 64), {}}},
         {Discontinuity::Jump}},
        {"JumpOf32InsideABlock", {{run(100, kStep, 20) + run(100 + 20 * kStep + 32, kStep, 44), {}}},
         {Discontinuity::Jump}},
        {"CountedSkip", {{run(l, kStep, 64), {}}, {run(l + 5000, kStep, 64), {0, 1, 0}}}, {Discontinuity::Skip}},
        {"RepeatOf32", {{run(500, kStep, 64), {}}, {run(500 + 64 * kStep - 32, kStep, 64), {}}},
         {Discontinuity::Repeat}},
        {"StandingStill", {{run(500, kStep, 10) + run(500 + 9 * kStep, kStep, 54), {}}}, {Discontinuity::Repeat}},
        {"TooFastForTheTrim", {{run(500, kStep, 64), {}}, {run(500 + 64 * kStep, kStep * 1.005, 64), {}}},
         {Discontinuity::Speed}},
        {"AtTheTrimsReach", {{run(500, kStep, 64), {}}, {run(500 + 64 * kStep, kStep / 1.001 * 1.003, 64), {}}}, {}},
        {"SpeedChangingWithinACall", {{run(500, kStep, 32) + run(500 + 32 * kStep, kStep * 0.998, 32), {}}},
         {Discontinuity::Speed}},
        // Runs dry after 40 frames, silent for a block, resumes on the frame it
        // stopped at without its phase.
        {"CountedUnderrun",
         {{run(700, kStep, 40) + silence(24), {1, 0, 0}},
          {silence(64), {}},
          {run(std::floor(700 + 40 * kStep), kStep, 64), {}}},
         {Discontinuity::Underrun}},
        {"UnderrunThatResumesFurtherOn",
         {{run(700, kStep, 40) + silence(24), {1, 0, 0}}, {run(9000, kStep, 64), {}}},
         {Discontinuity::Underrun, Discontinuity::ResumeJump}},
        {"UnderrunThatResumesBack",
         {{run(700, kStep, 40) + silence(24), {1, 0, 0}}, {run(700 + 20, kStep, 64), {}}},
         {Discontinuity::Underrun, Discontinuity::Repeat}},
        {"UncountedSilence", {{run(700, kStep, 40) + silence(24), {}}, {run(700 + 40 * kStep, kStep, 64), {}}},
         {Discontinuity::Gap}},
        {"UnderrunCountedTwiceSilentOnce",
         {{run(700, kStep, 40) + silence(24), {1, 0, 0}}, {run(700 + 40 * kStep, kStep, 20) + silence(44), {}}},
         {Discontinuity::Underrun, Discontinuity::Gap}},
        {"RestartResumesAnywhere",
         {{run(700, kStep, 64), {}}, {silence(64), {0, 0, 1}}, {silence(64), {}}, {run(20000, kStep, 64), {}}},
         {Discontinuity::Restart}},
        {"RestartWhileDry",
         {{run(700, kStep, 10) + silence(54), {1, 0, 0}}, {silence(64), {0, 0, 1}}, {run(300, kStep, 64), {}}},
         {Discontinuity::Underrun}},
        {"GarbledFrame", {{run(700, kStep, 30) + std::vector<double>{-1} + run(700 + 31 * kStep, kStep, 33), {}}},
         {Discontinuity::Garbled}},
    };
}

class FrameJudgeTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(FrameJudgeTest, ClassifiesEveryDiscontinuity)
{
    FrameJudge judge(44100.0 / 48000.0, kTrimLimit);
    double time = 0.0;
    for (const HandBlock& b : GetParam().blocks) {
        std::vector<float> left(b.positions.size()), right(b.positions.size());
        for (size_t i = 0; i < b.positions.size(); ++i) {
            if (b.positions[i] == -1) {
                left[i] = 0.7f;  // no two consecutive frames read so
                right[i] = 0.1f;
            } else {
                outputFrame(b.positions[i], left[i], right[i]);
            }
        }
        judge.judge(left.data(), right.data(), uint32_t(left.size()), b.counts, time);
        time += 0.01;
    }
    std::vector<Discontinuity> seen;
    for (const JudgedEvent& e : judge.events())
        seen.push_back(e.kind);
    std::string names;
    for (Discontinuity d : seen)
        names += std::string(discontinuityName(d)) + "; ";
    EXPECT_EQ(seen, GetParam().expected) << names;
}

INSTANTIATE_TEST_SUITE_P(Hand, FrameJudgeTest, testing::ValuesIn(judgeCases()),
                         [](const testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

TEST(FrameNumbers, DecodeEveryPhaseAcrossBothWraps)
{
    for (double start : {0.0, 43680.0, 65530.0, 65536.0 * 7 + 43685})
        for (double at = start; at < start + 20; at += 1.0 / 64) {
            float left, right;
            outputFrame(at, left, right);
            const std::optional<double> x = decodeFrame(left, right);
            ASSERT_TRUE(x) << at;
            const double wrapped = std::fmod(at, 65536.0);
            const double error = std::abs(std::remainder(*x - wrapped, 65536.0));
            ASSERT_LE(error, 1.0 / 256) << at;
        }
}

// Where the two readings of a wrap meet, the frame before decides.
TEST(FrameNumbers, DecodeWhereBothWrapsReadAlike)
{
    for (double start : {65535.0 + 1.0 / 3 - 0.002, 43690.0 + 2.0 / 3 - 0.002})
        for (double at = start; at < start + 0.004; at += 1e-6) {
            float left, right;
            outputFrame(at, left, right);
            const std::optional<double> x = decodeFrame(left, right, at - kStep);
            ASSERT_TRUE(x) << at;
            ASSERT_LE(std::abs(std::remainder(*x - at, 65536.0)), 1.0 / 256) << at;
        }
}

// ---------------------------------------------------------------------------------
// The table.

constexpr uint32_t kNoBound = UINT32_MAX;

struct Row {
    std::string name;
    JudgedCase c;
    uint32_t mostUnderruns = 0;
    // No underrun from this host time on (a recurring pattern's second sighting).
    double underrunsUntil = INFINITY;
    uint32_t mostSkips = 0;
    // From this time on, the target is within 10 % of the run without the row's events.
    std::optional<double> targetBackFrom;
    bool onlyAbove = false;  // only a target above the run without the events counts
    std::string bound;  // why the bounds are what they are, where it is a judgement
    bool mayOverflow = false;  // the ring may fill up (the writer then drops frames)
    double cleanUntil = 0.0;   // no underrun before this host time
    // From this time on, the target is within 10 % of the same run without the start's
    // cover: what the start covered costs no latency any more.
    std::optional<double> steadyFrom;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

std::string hostName(const HostSetting& h)
{
    char text[32];
    std::snprintf(text, sizeof text, "%gk_%u", h.rate / 1000, h.frames);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', 'p');
    return s;
}

std::string ppmName(double ppm)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%.0fppm", ppm < 0 ? "m" : ppm > 0 ? "p" : "", std::abs(ppm));
    return text;
}

uint64_t seedOf(const std::string& name)
{
    uint64_t h = 1469598103934665603ull;
    for (char ch : name)
        h = (h ^ uint8_t(ch)) * 1099511628211ull;
    return h;
}

const HostSetting k44_32{44100, 32}, k44_64{44100, 64}, k44_1000{44100, 1000}, k44_2048{44100, 2048},
    k48_333{48000, 333}, k48_512{48000, 512}, k48_1024{48000, 1024}, k48_2048{48000, 2048}, k96_64{96000, 64},
    k192_4096{192000, 4096};

const Trace* traceNamed(const std::string& name)
{
    static std::vector<std::pair<std::string, Trace>> loaded;
    for (const auto& t : loaded)
        if (t.first == name)
            return &t.second;
    loaded.reserve(16);
    loaded.emplace_back(name, loadTrace(std::string(LZ3_TRACE_DIR) + "/" + name + ".trace"));
    return &loaded.back().second;
}

// The stalls of a trace: handovers that came more than `longerThan` seconds after the
// one before.
uint32_t traceStalls(const Trace& trace, double longerThan)
{
    uint32_t stalls = 0;
    for (size_t i = 1; i < trace.times.size(); ++i)
        stalls += trace.times[i] - trace.times[i - 1] > longerThan;
    return stalls;
}

// The handover gaps up to `upTo` that are longer than every gap before them and than
// the headroom: a depth the reader has not seen yet, which no learning can have covered.
uint32_t traceRecords(const Trace& trace, double upTo)
{
    uint32_t records = 0;
    double longest = kHeadroomFrames / double(kDeviceRate);
    for (size_t i = 1; i < trace.times.size(); ++i) {
        const double gap = trace.times[i] - trace.times[i - 1];
        if (gap > longest && gap <= upTo) {
            longest = gap;
            ++records;
        }
    }
    return records;
}

// How far the trace's capture falls short of (or runs ahead of) the nominal rate over
// the whole recording: audio its audio system lost, or its writer's clock.
double traceOffset(const Trace& trace)
{
    double frames = 0.0;
    for (size_t i = 1; i < trace.frames.size(); ++i)
        frames += trace.frames[i];
    return frames / trace.seconds() / kDeviceRate - 1.0;
}

Row row(std::string name, DeliveryModel model, HostSetting host, double ppm, double seconds)
{
    Row r;
    r.name = std::move(name);
    r.c.model = model;
    r.c.host = host;
    r.c.offsetPpm = ppm;
    r.c.seconds = seconds;
    r.c.seed = seedOf(r.name);
    return r;
}

// What the platform that recorded a trace reports of its devices.
DeviceReport traceReport(const std::string& name)
{
    return name.rfind("wine", 0) == 0 ? kWineReport : kPulseReport;
}

// A late delivery: the device hands nothing over for `ms`, then all it captured.
Stall late(double at, double ms)
{
    return {at, ms / 1e3};
}

std::vector<Row> tableRows()
{
    std::vector<Row> rows;

    // How capture arrives, at every host setting and device clock: nothing goes wrong,
    // so nothing may be lost. Three minutes: the device's report ages out of the
    // target after two.
    const DeliveryModel models[] = {DeliveryModel::Smooth, DeliveryModel::Bursts, DeliveryModel::Wasapi,
                                    DeliveryModel::Quanta};
    const HostSetting hosts[] = {k44_32, k44_64, k44_1000, k44_2048, k48_333, k48_512, k48_1024, k48_2048, k96_64,
                                 k192_4096};
    const double offsets[] = {-2000, -1000, 0, 600, 1000, 2000};
    for (DeliveryModel m : models)
        for (const HostSetting& h : hosts)
            for (double ppm : offsets) {
                Row r = row(std::string("Steady_") + modelName(m) + "_" + hostName(h) + "_" + ppmName(ppm), m, h, ppm,
                            180);
                if (m == DeliveryModel::Wasapi)
                    r.bound = "the model's late handovers (12 a minute, one in ten 37-50 ms) are a pattern seen "
                              "many times a minute, and the start covers 50 ms: nothing to lose";
                if (m == DeliveryModel::Quanta)
                    r.bound = "a late cycle (9-11 ms) every 0.6 s on average: a pattern, and the start covers it";
                if (ppm <= -2000) {
                    // The trim alone holds a device 0.2 % slow half the target below it.
                    r.mostUnderruns = 1;
                    r.underrunsUntil = 10;
                    r.bound += std::string(r.bound.empty() ? "" : "; ")
                        + "one underrun in the first seconds, before the slow clock is measured";
                }
                rows.push_back(r);
            }

    // Real deliveries, replayed three times over at their own rate. A trace's stalls
    // beyond the deepest fall the reader learns (kMostFallFrames) may cost a gap and a
    // skip each time round (the rest of the stall's audio arriving after the reader
    // primed again); its other late deliveries recur with every replay, so only those
    // deeper than any before them in the first replay (and the first sightings of the
    // start) may run the reader dry, each once, with a skip when the rest arrives. A trace whose capture
    // falls short of the rate by more than the reader measures (kMostOffset: the
    // recording machine's audio server lost cycles) runs dry for want of audio,
    // which no reader can help: there only faults and skips are judged.
    constexpr double kReplays = 3;
    for (const char* name : {"pulse_idle", "pulse_busy", "pipewire_q256", "wine_wasapi"})
        for (const HostSetting& h : {k44_64, k48_512, k48_2048})
            for (double ppm : {-1000.0, 0.0, 1000.0}) {
                const Trace* trace = traceNamed(name);
                Row r = row(std::string("Trace_") + name + "_" + hostName(h) + "_" + ppmName(ppm),
                            DeliveryModel::Trace, h, ppm, kReplays * trace->seconds());
                r.c.trace = trace;
                r.c.report = traceReport(name);
                const uint32_t stalls = traceStalls(*trace, kMostFallFrames / kDeviceRate);
                const double shortfall = traceOffset(*trace) + ppm * 1e-6;
                const uint32_t records = traceRecords(*trace, kMostFallFrames / kDeviceRate);
                r.mostUnderruns = uint32_t(kReplays) * stalls + records;
                r.mostSkips = uint32_t(kReplays) * stalls + records;
                r.bound = std::to_string(stalls) + " handover gaps beyond " + std::to_string(int(kMostFallFrames))
                    + " frames a replay and " + std::to_string(records)
                    + " deeper than all before them: one underrun and one skip each";
                if (shortfall < -kMostOffset) {
                    r.mostUnderruns = kNoBound;
                    r.bound += "; the capture runs " + std::to_string(int(shortfall * 1e6))
                        + " ppm short: underruns not bounded";
                }
                rows.push_back(r);
            }

    // One late delivery, early in the run and once the reader has settled.
    const struct {
        DeliveryModel model;
        HostSetting host;
    } oneOffKinds[] = {{DeliveryModel::Bursts, k44_64},
                       {DeliveryModel::Bursts, k48_512},
                       {DeliveryModel::Wasapi, k48_512},
                       {DeliveryModel::Quanta, k48_1024},
                       {DeliveryModel::Smooth, k44_2048}};
    for (const auto& k : oneOffKinds)
        for (double ms : {10.0, 25.0, 50.0, 100.0, 150.0})
            for (double at : {20.0, 300.0}) {
                Row r = row("OneOff_" + std::to_string(int(ms)) + "ms_at" + std::to_string(int(at)) + "s_"
                                + modelName(k.model) + "_" + hostName(k.host),
                            k.model, k.host, 0, at + 150 + 60);
                r.c.lateDeliveries = {late(at, ms)};
                r.mostUnderruns = 1;
                r.targetBackFrom = at + 150;
                r.bound = "one underrun for the one-off, whatever its depth";
                rows.push_back(r);
            }

    // A new device's first minute: late deliveries the reader has not seen yet, as the
    // platform was measured to make them (PulseAudio: one of 11 to 46 ms in a few
    // minutes; WASAPI under Wine: 25 to 39 ms every few seconds), cost no gap while the
    // start covers them. Where capture then comes on time (the WASAPI model without
    // Wine's late handovers, a quiet PulseAudio), the target is steady from the second
    // minute. Real deliveries too, from their first callback: PulseAudio's on the idle
    // machine and Wine's. (PulseAudio's busy trace and PipeWire's, both recorded at a
    // load of 19, stall beyond what any start covers.)
    for (const HostSetting& h : {k44_64, k48_512, k48_2048}) {
        for (double ms : {25.0, 45.0}) {
            Row r = row("FirstMinute_" + std::to_string(int(ms)) + "ms_at10s_bursts_" + hostName(h),
                        DeliveryModel::Bursts, h, 0, 240);
            r.c.lateDeliveries = {late(10, ms)};
            r.cleanUntil = 60;
            r.steadyFrom = 120;
            rows.push_back(r);
        }
        for (double ms : {0.0, 45.0}) {
            const std::string late10 = ms > 0 ? std::to_string(int(ms)) + "ms_at10s" : "noLate";
            Row r = row("FirstMinute_" + late10 + "_wasapiOnTime_" + hostName(h), DeliveryModel::Wasapi, h, 0, 360);
            r.c.lateHandovers.perMinute = 0;
            r.c.report = kWindowsReport;
            if (ms > 0)
                r.c.lateDeliveries = {late(10, ms)};
            r.cleanUntil = 60;
            r.steadyFrom = 120;
            rows.push_back(r);
        }
        for (const char* name : {"pulse_idle", "wine_wasapi"}) {
            const Trace* trace = traceNamed(name);
            Row r = row(std::string("FirstMinute_") + name + "_" + hostName(h), DeliveryModel::Trace, h, 0,
                        trace->seconds());
            r.c.trace = trace;
            r.c.report = traceReport(name);
            r.cleanUntil = 60;
            rows.push_back(r);
        }
    }

    // A fast device: once a learned fall ages out, the target comes back down while
    // the trim already holds the fill above it. Coming down must not skip.
    for (const HostSetting& h : {k44_64, k96_64, k48_512})
        for (double ppm : {1500.0, 2000.0}) {
            Row r = row("FastDeviceWayDown_50ms_" + hostName(h) + "_" + ppmName(ppm), DeliveryModel::Bursts, h, ppm,
                        300 + 150 + 60);
            r.c.lateDeliveries = {late(300, 50)};
            r.mostUnderruns = 1;
            r.targetBackFrom = 450;
            rows.push_back(r);
        }
    // A fast device and a stall beyond what any target covers: one gap.
    for (const HostSetting& h : {k44_64, k96_64, k48_512, k44_2048})
        for (double ppm : {600.0, 1000.0, 1500.0, 2000.0}) {
            Row r = row("FastDeviceStall_150ms_" + hostName(h) + "_" + ppmName(ppm), DeliveryModel::Bursts, h, ppm,
                        300 + 150 + 60);
            r.c.lateDeliveries = {late(300, 150)};
            r.mostUnderruns = 1;
            r.targetBackFrom = 450;
            rows.push_back(r);
        }

    // Late deliveries that recur: the reader may run dry at the first two sightings.
    // After them, only at a sighting deeper than all before it: the depth seen varies
    // with the phase of the model's bursts and of the host's block against the late
    // delivery (a block at 48k/2048 is 43 ms), and the reader covers the deepest it
    // has seen; two such in ten minutes at most. A dry block may be followed by a skip
    // when the late audio arrives all at once.
    const struct {
        double ms, every;
    } patterns[] = {{15, 15}, {50, 20}, {40, 100}};
    for (const auto& p : patterns)
        for (DeliveryModel m : {DeliveryModel::Bursts, DeliveryModel::Wasapi})
            for (const HostSetting& h : {k44_64, k48_512, k48_2048}) {
                Row r = row("Recurring_" + std::to_string(int(p.ms)) + "ms_every" + std::to_string(int(p.every))
                                + "s_" + modelName(m) + "_" + hostName(h),
                            m, h, 0, 600);
                for (double at = p.every; at < r.c.seconds - 1; at += p.every)
                    r.c.lateDeliveries.push_back(late(at, p.ms));
                r.mostUnderruns = 4;
                r.mostSkips = r.mostUnderruns;
                r.bound = "two first sightings and two deeper phases at most";
                rows.push_back(r);
            }

    // Two late deliveries of 40 ms, 2 s apart, one each side of the end of the reader's
    // fall slot: still a one-off.
    for (DeliveryModel m : {DeliveryModel::Bursts, DeliveryModel::Wasapi})
        for (const HostSetting& h : {k44_64, k48_512, k48_2048}) {
            const double slotEnd = 4 * kFallSlotSeconds;
            Row r = row(std::string("StraddleSlotEnd_2x40ms_") + modelName(m) + "_" + hostName(h), m, h, 0,
                        slotEnd + 1 + 150 + 60);
            r.c.lateDeliveries = {late(slotEnd - 1, 40), late(slotEnd + 1, 40)};
            r.mostUnderruns = 2;
            r.targetBackFrom = slotEnd + 1 + 150;
            r.bound = "one underrun for each of the two";
            rows.push_back(r);
        }

    // A stall of 150 ms every 200 s: deeper than any buffer should cover for long, so
    // each may cost one gap, and none may raise the target for good.
    for (const HostSetting& h : {k44_64, k48_512, k48_2048}) {
        Row r = row("StallEvery200s_150ms_" + hostName(h), DeliveryModel::Bursts, h, 0, 1000);
        for (double at = 100; at < 1000; at += 200)
            r.c.lateDeliveries.push_back(late(at, 150));
        r.mostUnderruns = 5;
        rows.push_back(r);
    }

    // An offline bounce: 30 s at 4x real time from 60 s. The host takes more than the
    // device delivers, so the reader runs dry over and over meanwhile; that teaches it
    // nothing, so 5 s after the bounce nothing runs dry any more and the target is back.
    for (const HostSetting& h : {k44_64, k48_512, k48_2048}) {
        Row r = row("Bounce_4x_30s_" + hostName(h), DeliveryModel::Bursts, h, 0, 90 + 150 + 60);
        r.c.bounce = {60, 30, 4};
        r.mostUnderruns = kNoBound;
        r.underrunsUntil = 95;
        r.targetBackFrom = 90 + 150;
        r.onlyAbove = true;
        r.bound = "underruns while the host renders faster than real time are the host's; its host time ages "
                  "what the reader learned, so the target may come down sooner, never stay up";
        rows.push_back(r);
    }

    // The host stands still: the device goes on delivering, and the reader jumps to
    // the newest audio once (counted) when the host is back.
    for (const HostSetting& h : {k44_64, k48_512, k48_2048})
        for (double ms : {150.0, 600.0}) {
            Row r = row("HostStall_" + std::to_string(int(ms)) + "ms_" + hostName(h), DeliveryModel::Bursts, h, 0,
                        60 + 150 + 60);
            r.c.hostStalls = {{60, 60 + ms / 1e3}};
            r.mostUnderruns = 1;
            r.mostSkips = 1;
            r.targetBackFrom = 60 + 150;
            r.bound = "one skip to the newest audio after the stall; one underrun if the catch-up runs dry";
            rows.push_back(r);
        }
    // Longer than the ring holds (743 ms): the writer loses what does not fit, and
    // the output must still not jump without a count.
    {
        Row r = row("HostStallBeyondTheRing_1000ms_48k_512", DeliveryModel::Bursts, k48_512, 0, 60 + 150 + 60);
        r.c.hostStalls = {{60, 61}};
        r.mostUnderruns = 1;
        r.mostSkips = 1;
        r.mayOverflow = true;
        r.targetBackFrom = 60 + 150;
        r.bound = "the ring overflows; one skip, one underrun, and no discontinuity uncounted";
        rows.push_back(r);
    }

    // The reader switched off (the host deactivates) and on again, and the device
    // closed by the worker for five minutes: a new stream, counted as a restart, with
    // what was learned of the device kept.
    for (DeliveryModel m : {DeliveryModel::Bursts, DeliveryModel::Wasapi})
        for (const HostSetting& h : {k44_64, k48_512, k48_2048}) {
            Row off = row(std::string("ReaderOffOn_10s_") + modelName(m) + "_" + hostName(h), m, h, 0, 180);
            off.c.readerOff = {{60, 70}};
            rows.push_back(off);
            Row closed = row(std::string("DeviceClosed_5min_") + modelName(m) + "_" + hostName(h), m, h, 0, 480);
            closed.c.deviceClosed = {{60, 360}};
            rows.push_back(closed);
        }
    return rows;
}

// The row without its events: no late deliveries, host stalls or bounce.
JudgedCase withoutEvents(JudgedCase c)
{
    c.lateDeliveries.clear();
    c.hostStalls.clear();
    c.bounce = {};
    return c;
}

std::string eventList(const JudgedRun& run)
{
    std::string text;
    size_t shown = 0;
    for (const JudgedEvent& e : run.events) {
        if (++shown > 12) {
            text += " ...";
            break;
        }
        char item[96];
        std::snprintf(item, sizeof item, " %s@%.2fs", discontinuityName(e.kind), e.time);
        text += item;
    }
    return text;
}

class ReaderFrameTable : public testing::TestWithParam<Row> {};

TEST_P(ReaderFrameTable, EveryFrameAccountedFor)
{
    const Row& row = GetParam();
    if (row.c.model == DeliveryModel::Trace) {
        ASSERT_GE(row.c.trace->times.size(), 1000u) << "cannot read the trace";
    }
    const JudgedRun run = runJudged(row.c);

    double targetEnd = NAN;
    for (double t : run.targetPerSecond)
        if (!std::isnan(t))
            targetEnd = t;
    const std::string figures = "underruns " + std::to_string(run.underruns) + ", skips "
        + std::to_string(run.skips) + ", restarts " + std::to_string(run.restarts) + ", faults "
        + std::to_string(run.tally.faults()) + ", resume jumps "
        + std::to_string(run.tally.count(Discontinuity::ResumeJump)) + ", final target "
        + std::to_string(int(targetEnd)) + " frames; events:" + eventList(run)
        + (row.bound.empty() ? "" : "; bound: " + row.bound);
    RecordProperty("figures", figures);
    std::printf("%s: %s\n", row.name.c_str(), figures.c_str());

    EXPECT_GT(run.tally.played, run.tally.frames / 4) << "the reader hardly played; " << figures;
    EXPECT_EQ(run.tally.faults(), 0u) << run.firstFault << "; " << figures;
    if (!row.mayOverflow) {
        EXPECT_EQ(run.droppedFrames, 0u) << figures;
    }
    if (row.mostUnderruns != kNoBound) {
        EXPECT_LE(run.underruns, row.mostUnderruns) << figures;
    }
    for (double t : run.underrunTimes)
        EXPECT_LT(t, row.underrunsUntil) << "an underrun after the pattern was seen twice; " << figures;
    EXPECT_LE(run.skips, row.mostSkips) << figures;
    for (double t : run.underrunTimes)
        EXPECT_GE(t, row.cleanUntil) << "an underrun while the start covers; " << figures;

    if (row.steadyFrom) {
        JudgedCase uncovered = row.c;
        uncovered.report = row.c.report.value_or(modelReport(row.c.model));
        uncovered.report->startLate = 0;
        const JudgedRun plain = runJudged(uncovered);
        const std::vector<double>& with = run.targetPerSecond;
        const std::vector<double>& without = plain.targetPerSecond;
        const size_t to = std::min(with.size(), without.size());
        ASSERT_GT(to, size_t(*row.steadyFrom)) << figures;
        for (size_t i = size_t(*row.steadyFrom); i < to; ++i)
            ASSERT_LE(std::abs(with[i] - without[i]), 0.10 * without[i])
                << "target " << with[i] << " frames at " << i << " s against " << without[i]
                << " without the start's cover; " << figures;
    }

    if (row.targetBackFrom) {
        const JudgedRun plain = runJudged(withoutEvents(row.c));
        double worst = 0.0, worstAt = 0.0, worstWith = 0.0, worstWithout = 0.0;
        const size_t from = size_t(*row.targetBackFrom);
        const size_t to = std::min(run.targetPerSecond.size(), plain.targetPerSecond.size());
        ASSERT_GT(to, from) << figures;
        for (size_t i = from; i < to; ++i) {
            const double above = run.targetPerSecond[i] - plain.targetPerSecond[i];
            const double share = (row.onlyAbove ? above : std::abs(above)) / plain.targetPerSecond[i];
            if (!(share <= worst)) {
                worst = share;
                worstAt = double(i);
                worstWith = run.targetPerSecond[i];
                worstWithout = plain.targetPerSecond[i];
            }
        }
        EXPECT_LE(worst, 0.10) << "target " << worstWith << " frames at " << worstAt << " s against "
                               << worstWithout << " without the event; " << figures;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReaderFrameTable, testing::ValuesIn(tableRows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace

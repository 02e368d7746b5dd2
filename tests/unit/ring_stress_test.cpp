// The writer and the reader on two real threads with their own clocks: a device a
// little fast delivering 128-frame periods (sometimes several at once), and a host
// taking blocks at another rate. Every frame carries its ring position, so the output
// shows exactly which positions the reader played; after priming the played positions
// must advance smoothly, and every break must be a skip or an underrun that the reader
// saw happen. Runs under ThreadSanitizer as well.

#include <gtest/gtest.h>
#include <miniaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ring.h"

using namespace DISTRHO;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr uint32_t kPeriodFrames = 128;
constexpr double kDeviceRate = 44100.0 * (1.0 + 500e-6);
constexpr uint32_t kLabelMask = (1u << 20) - 1;  // labels stay exact floats; a run is far shorter
constexpr uint32_t kOrigin = 0u - 20000;         // the counters wrap early in the run
constexpr double kTrimBound = 0.003;

// Frame at ring counter c: left = label, right = -label, label = c - origin + 1 (never 0,
// so silence is never mistaken for audio).
float label(uint32_t counter) { return float(((counter - kOrigin) & kLabelMask) + 1); }

struct StressCase {
    const char* name;
    double hostRate;
    uint32_t frames;
    double seconds;  // host time the reader runs
};

// What both threads share besides the record. The reader asks for one writer stall
// while it plays; the writer then holds back until the reader has run dry.
struct Script {
    std::atomic<bool> stop{false};
    std::atomic<bool> stallWriter{false};
    std::atomic<bool> readerPlaying{false};
};

struct WriterLog {
    uint64_t periods = 0;
    uint64_t dropped = 0;  // frames that found the ring full
    uint32_t bursts = 0;   // wakes that delivered several periods
    bool stallEnded = false;
};

// Device thread: period k is complete at start + (k + 1) x period length. Like a driver
// that was held up, it delivers every period that is due when it wakes.
void runWriter(CaptureShared& s, Script& script, WriterLog& log)
{
    ma_device device{};
    device.pUserData = &s;
    std::vector<float> frames(2 * kPeriodFrames);
    const Seconds period(kPeriodFrames / kDeviceRate);
    auto start = Clock::now();
    uint64_t delivered = 0;
    uint32_t lcg = 99;
    while (!script.stop) {
        // Now and then the periods of several wakes arrive together, as an audio server
        // delivering a packet of them does.
        lcg = lcg * 1664525u + 1013904223u;
        const uint64_t extra = (lcg >> 16) % 16 == 0 ? 2 + (lcg >> 8) % 3 : 0;
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  period * double(delivered + 1 + extra)));

        if (script.stallWriter.exchange(false)) {
            // Held up until the reader has run dry; then the periods of the gap arrive at once.
            while (script.readerPlaying && !script.stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            log.stallEnded = !script.readerPlaying;
        }

        const auto due = uint64_t(Seconds(Clock::now() - start) / period);
        log.bursts += due > delivered + 1;
        for (; delivered < due && !script.stop; ++delivered) {
            const uint32_t w = s.writeIndex.load(std::memory_order_relaxed);
            for (uint32_t i = 0; i < kPeriodFrames; ++i) {
                frames[2 * i] = label(w + i);
                frames[2 * i + 1] = -label(w + i);
            }
            onCaptureFrames(&device, nullptr, frames.data(), kPeriodFrames);
            log.dropped += kPeriodFrames - (s.writeIndex.load(std::memory_order_relaxed) - w);
            ++log.periods;
        }
    }
}

struct ReaderLog {
    uint32_t blocks = 0, resets = 0, primes = 0, underruns = 0, skips = 0;
    uint64_t playedFrames = 0, checkedSteps = 0;
    uint32_t minFill = UINT32_MAX, maxFill = 0;
    double minAverageStep = 1e9, maxAverageStep = 0.0;
    uint32_t faults = 0;
    std::string firstFaults;
    std::string events;  // "u<block>" for an underrun, "s<block>" for a skip
    uint32_t skipAt = 0, stallAt = 0;
    double finalTrim = 0.0;
    uint32_t finalTarget = 0;

    void fault(uint32_t block, uint32_t frame, const std::string& what)
    {
        if (++faults <= 5) {
            std::ostringstream line;
            line << "block " << block << " frame " << frame << ": " << what << "\n";
            firstFaults += line.str();
        }
    }
};

// Host thread: one block per block length of its own clock. A host that falls behind
// does not catch up; its next block comes one block length after the late one.
void runReader(CaptureShared& s, const StressCase& c, Script& script, ReaderLog& log)
{
    ReaderState reader;
    std::vector<float> left(c.frames), right(c.frames);
    float* const outputs[2] = {left.data(), right.data()};
    const double ratio = 44100.0 / c.hostRate;
    const double stepMin = 0.997 * ratio, stepMax = 1.003 * ratio;
    const auto need = uint32_t(std::ceil(c.frames * ratio));
    const Clock::duration blockLength =
        std::chrono::duration_cast<Clock::duration>(Seconds(c.frames / c.hostRate));
    const auto totalBlocks = uint32_t(c.seconds * c.hostRate / c.frames);
    // A skip and an underrun are provoked once each while the reader plays, from a third
    // and from two thirds into the run.
    const uint32_t skipFrom = totalBlocks / 3, stallAt = 2 * totalBlocks / 3;
    bool skipProvoked = false, stallRequested = false;
    log.stallAt = stallAt;

    bool havePrevious = false;  // a played sample exists
    double previous = 0.0;      // its position
    auto next = Clock::now();
    for (uint32_t b = 0; b < totalBlocks; ++b) {
        next += blockLength;
        std::this_thread::sleep_until(next);
        if (Clock::now() > next + blockLength)
            next = Clock::now();

        if (b >= skipFrom && reader.primed && !skipProvoked) {
            skipProvoked = true;
            log.skipAt = b;
            // Stop reading until far more than the skip limit is buffered.
            const uint32_t limit = readerSkipLimit(reader, readerTarget(reader, need)) + 256;
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            auto fill = [&] {
                return s.writeIndex.load(std::memory_order_relaxed) - s.readIndex.load(std::memory_order_relaxed);
            };
            while (fill() <= limit && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = Clock::now();
        }

        const bool primedBefore = reader.primed;
        const bool reset = reader.serial != s.resetSerial.load(std::memory_order_relaxed);
        const uint32_t readBefore = s.readIndex.load(std::memory_order_relaxed);
        // Relaxed: an acquire here would hide a missing one inside the reader from TSan.
        const uint32_t fill = s.writeIndex.load(std::memory_order_relaxed) - readBefore;
        readResampled(s, reader, outputs, c.frames, c.hostRate);
        const bool primedAfter = reader.primed;
        const uint32_t advance = s.readIndex.load(std::memory_order_relaxed) - readBefore;
        ++log.blocks;
        script.readerPlaying = primedAfter;
        if (b >= stallAt && primedAfter && !stallRequested)
            stallRequested = script.stallWriter = true;

        if (reader.phase < 0.0 || reader.phase >= 1.0 || std::abs(reader.trim) > kTrimBound)
            log.fault(b, 0, "reader fields out of range");
        for (uint32_t i = 0; i < c.frames; ++i)
            if (right[i] != -left[i])
                log.fault(b, i, "right channel is not the left's counterpart");

        // Played frames lead the block; an underrun leaves the rest silent.
        uint32_t played = 0;
        while (played < c.frames && left[played] != 0.0f)
            ++played;
        for (uint32_t i = played; i < c.frames; ++i)
            if (left[i] != 0.0f)
                log.fault(b, i, "audio after silence within a block");
        if (primedAfter && played != c.frames)
            log.fault(b, played, "silence while playing");
        const bool underrun = !primedAfter && (primedBefore || played > 0);
        // More than a block can consume while playing: the reader jumped to the newest
        // audio (skip). A priming call may jump too, after an underrun.
        const bool skip = !reset && primedBefore && advance > uint32_t(std::ceil(c.frames * stepMax)) + 1;
        log.resets += reset;
        if (reset && played > 0)
            log.fault(b, 0, "audio from a reset call");
        log.underruns += underrun;
        log.skips += skip;
        if (underrun || skip)
            log.events += (skip ? " s" : " u") + std::to_string(b);
        log.primes += !primedBefore && played > 0;
        if (primedBefore || played > 0) {
            log.minFill = std::min(log.minFill, fill);
            log.maxFill = std::max(log.maxFill, fill);
        }
        if (played == 0)
            continue;

        const double first = left[0];
        const double tolerance = 1e-6 + 2.4e-7 * first;  // two float spacings at the label's size
        if (!havePrevious) {
            // The first audio ever played.
        } else if (skip) {
            if (first != std::floor(first) || first - previous <= kSkipExcessFrames)
                log.fault(b, 0, "skip did not land on the newest audio at phase 0");
        } else if (!primedBefore) {
            // Resumed after an underrun with the phase dropped: where it stopped, or
            // further on when more than the target came meanwhile, never back.
            const bool jumped = advance > uint32_t(std::ceil(c.frames * stepMax)) + 1;
            if (first != std::floor(first) || first < previous + stepMin - 1.0 - tolerance ||
                (!jumped && first > previous + stepMax + tolerance))
                log.fault(b, 0, "did not resume where the underrun stopped");
        } else if (first - previous < stepMin - tolerance || first - previous > stepMax + tolerance) {
            std::ostringstream what;
            what << "step " << first - previous << " across the block boundary";
            log.fault(b, 0, what.str());
        }
        for (uint32_t i = 1; i < played; ++i) {
            const double d = double(left[i]) - double(left[i - 1]);
            if (d < stepMin - tolerance || d > stepMax + tolerance) {
                std::ostringstream what;
                what << "step " << d << " from " << left[i - 1];
                log.fault(b, i, what.str());
            }
        }
        log.checkedSteps += played - 1 + (havePrevious ? 1 : 0);
        if (played > 1) {
            // The block's mean step is far more precise than a single one.
            const double mean = (double(left[played - 1]) - first) / (played - 1);
            if (mean < stepMin - tolerance / (played - 1) || mean > stepMax + tolerance / (played - 1))
                log.fault(b, 0, "mean step outside the trim's range");
            log.minAverageStep = std::min(log.minAverageStep, mean / ratio);
            log.maxAverageStep = std::max(log.maxAverageStep, mean / ratio);
        }
        log.playedFrames += played;
        previous = left[played - 1];
        havePrevious = true;
    }
    log.finalTrim = reader.trim;
    log.finalTarget = readerTarget(reader, need);
}

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

class RingStress : public testing::TestWithParam<StressCase> {};

TEST_P(RingStress, OutputIsContinuousBetweenCountedSkipsAndUnderruns)
{
    const StressCase& c = GetParam();
    auto s = std::make_unique<CaptureShared>();
    s->writeIndex = kOrigin;
    s->readIndex = kOrigin;
    s->streamSerial = s->resetSerial.load();  // a stream of the current generation runs

    Script script;
    WriterLog writerLog;
    ReaderLog readerLog;
    std::thread writer(runWriter, std::ref(*s), std::ref(script), std::ref(writerLog));
    std::thread reader(runReader, std::ref(*s), std::cref(c), std::ref(script), std::ref(readerLog));
    reader.join();
    script.stop = true;
    writer.join();

    std::printf("[ stress   ] %s: %u blocks, %u resets, %llu frames played, %u primes, %u underruns, %u skips; "
                "fill at calls %u..%u; mean step / ratio %.5f..%.5f; writer %llu periods, %u bursts, "
                "%llu frames dropped; final trim %.6f, target %u; events (skip at %u, stall from %u):%s\n",
                c.name, readerLog.blocks, readerLog.resets, (unsigned long long)readerLog.playedFrames,
                readerLog.primes, readerLog.underruns, readerLog.skips, readerLog.minFill, readerLog.maxFill,
                readerLog.minAverageStep, readerLog.maxAverageStep, (unsigned long long)writerLog.periods,
                writerLog.bursts, (unsigned long long)writerLog.dropped, readerLog.finalTrim,
                readerLog.finalTarget, readerLog.skipAt,
                readerLog.stallAt, readerLog.events.c_str());

    EXPECT_EQ(readerLog.faults, 0u) << readerLog.firstFaults;
    EXPECT_EQ(readerLog.resets, 1u);  // the generation never changes after the first call
    // The provoked skip and underrun happened and were seen (both wait on conditions).
    EXPECT_GE(readerLog.skips, 1u);
    EXPECT_GE(readerLog.underruns, 1u);
    EXPECT_TRUE(writerLog.stallEnded);
    // Every underrun is followed by priming again, so primes = underruns (+1 for the
    // first, unless the run ends inside a gap).
    EXPECT_GE(readerLog.primes, readerLog.underruns);
    EXPECT_LE(readerLog.primes, readerLog.underruns + 1);
    // Not a vacuous pass: a reader that keeps starving would play little. On an idle
    // machine it plays nearly every frame after the first prime; a quarter leaves room
    // for a machine so loaded that its scheduler starves one of the threads for a while.
    EXPECT_GE(readerLog.playedFrames, uint64_t(readerLog.blocks) * c.frames / 4);
}

const StressCase kStressCases[] = {
    {"Host48k512", 48000, 512, 1.5},
    {"Host48k256", 48000, 256, 1.5},
};

INSTANTIATE_TEST_SUITE_P(Ring, RingStress, testing::ValuesIn(kStressCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

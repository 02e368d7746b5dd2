#pragma once

#include <cstdint>

#include "capture_shared.h"

// The reader's target fill, from one estimate of how far capture falls behind its
// steady course; readResampled (ring.cpp) plays towards it. Everything here runs on the
// host's audio thread and touches only the reader's own state, besides what the worker
// published about the device before the stream's generation.
namespace DISTRHO {

// The fill error steers the speed by kTrimGain, clamped to kTrimLimit and smoothed over
// kTrimSeconds of host time. Beyond kSkipExcessFrames over the target (and the steady
// excess of a fast device) the reader jumps to the newest audio.
constexpr uint32_t kHeadroomFrames = 192;
constexpr uint32_t kMinTargetFrames = 512;
constexpr uint32_t kSkipExcessFrames = 1536;
constexpr uint32_t kStartExcessFrames = kSkipExcessFrames / 2;
constexpr double kTrimGain = 0.004;
constexpr double kTrimLimit = 0.003;
constexpr double kTrimSeconds = 0.5;

// The estimate of how far capture falls behind its steady course: the course is the
// fill's running mean (kMeanSeconds) carried forward by its slope, and the deepest fall
// of the fill below it is kept for each slot of kFallSlotSeconds of host time, over
// kFallSlots slots (20 minutes). The deepest fall of the latest kRecentSlots slots (40
// to 60 s) is covered, and so is a depth seen in two slots at least kPatternSlotsApart
// apart: one late delivery and its echo a few seconds on are one event, a depth that
// comes back 40 s or more later is a pattern of the device. kFallMargin of the estimate, at
// least kHeadroomFrames, is added for the next fall that goes a little deeper. What the
// audio system reports it holds back is covered for the first kReportSeconds that a new
// device's stream plays or primes, until the reader has seen for itself; it is never
// taken for a sighting. How late the audio system was measured to hand over at worst
// while a device is new (startLateFrames in audio_profile.h) is covered for the first
// kStartSeconds, so that a late delivery the reader has not seen yet costs no gap in the
// first minute; then the target comes down to what the reader has seen. A fall deeper
// than kMostFallFrames (70 ms) is a stall, of the device or of the whole machine, that
// no buffer should cover for minutes: it costs a gap and is not learned. The device
// clock's offset is measured over kOffsetSeconds of playing, from kMeanSettleSeconds
// after the fill's mean restarted (falls too are measured only from then); a stretch
// that ends dry within kShortStretchSeconds does not count. It is held within
// kMostOffset: the target divides by 1 + offset / kTrimGain, which would double it at
// -0.2 % and grow without bound towards -0.4 %; a device's clock is off by a few
// hundred ppm, and what measures further off is capture that drops out now and then,
// which no target can mend.
constexpr double kMeanSeconds = 1.0;
constexpr int kFallSlots = 60;
constexpr int kRecentSlots = 3;
constexpr int kPatternSlotsApart = 3;
constexpr double kFallSlotSeconds = 20.0;
constexpr double kReportSeconds = 300.0;
constexpr double kStartSeconds = 60.0;
constexpr double kFallMargin = 0.25;
constexpr double kMostFallFrames = 3087.0;
constexpr double kOffsetSeconds = 30.0;
constexpr double kMeanSettleSeconds = 2.0;
constexpr double kShortStretchSeconds = 5.0;
constexpr double kMostOffset = 0.002;

// The reader's own state, touched only on the host's audio thread.
struct ReaderState {
    // Where and how it plays.
    uint32_t serial = 0;  // the stream generation it last synchronised to
    double phase = 0.0;   // fractional position after readIndex, in [0, 1)
    double trim = 0.0;    // smoothed speed correction, within +-kTrimLimit
    bool primed = false;  // reached the target fill and playing
    bool started = false;  // primed at least once since it synchronised to the generation
    uint32_t losses = 0;   // the writer's writeLosses it has seen

    // What it sees of the stream it plays; starts afresh when it primes or jumps.
    double fillMean = 0.0;         // running mean of the fill at the start of a call
    double fillSlope = 0.0;        // its running rate of change, frames a second
    double fallDepth = 0.0;        // deepest below the course since the fill was last at it
    double steadySeconds = 0.0;    // host time since fillMean restarted
    double offsetAtRestart = 0.0;  // `offset` then
    bool dry = false;       // ran dry, not primed since
    double dryRead = 0.0;   // device frames it would have read since then
    double dryLag = 0.0;    // deepest the capture has lagged behind the course since then
    double dryBlock = 0.0;  // device frames a block reads, the most a dry sighting under-measures

    // What it learned of the device; kept across the generations of one device.
    uint32_t device = 0;             // the worker's deviceSerial this belongs to
    double falls[kFallSlots] = {};   // deepest fall below the course per slot, in frames
    double bounds[kFallSlots] = {};  // how deep that fall may have been (a dry sighting is seen late)
    int slot = 0;                    // the slot being filled
    double slotSeconds = 0.0;        // host time spent in it
    double deviceSeconds = 0.0;      // host time it has played or waited to since the device was adopted
    double offsetSeconds = 0.0;      // host time over which the offset was measured, up to kOffsetSeconds
    double reported = 0.0;           // what its audio system reports it holds back
    double startLate = 0.0;          // how late it was measured to hand over while new
    double estimate = 0.0;           // the fall the slots (and, at first, the report) call for
    double lowest = 0.0;             // the least target from now on: it comes down no faster
    double offset = 0.0;             // the device clock's offset against the host's
};

// A new stream generation: another device than before starts the learning afresh.
void adoptStream(const CaptureShared& shared, ReaderState& reader);

// The fill the reader primes to and steers towards for a block that consumes `need`
// device frames (ceil(frames x 44100 / hostRate)), and the fill beyond which it jumps.
uint32_t readerTarget(const ReaderState& reader, uint32_t need);
uint32_t readerSkipLimit(const ReaderState& reader, uint32_t target);

// Where the reader primes and lands after a jump: the target, or for a fast device the
// fill at which the trim holds it, need + estimate + margin, when that is higher.
uint32_t readerPrimeLevel(const ReaderState& reader, uint32_t need, uint32_t target);

// A call that plays, once the trim has moved: the fill at its start (after a jump, the
// target), whether it primed or jumped, and the block's length in host seconds.
void followPlaying(ReaderState& reader, uint32_t fill, bool restart, double seconds);

// A call while the reader waits to prime, with the fill at its start and the device
// frames the block would have read.
void followWaiting(ReaderState& reader, uint32_t fill, double wouldRead);

// Host time passing, at every call with a valid rate: the slots age and a target that
// is no longer called for comes down, whether or not the reader plays. `target` is the
// call's target; followIdle serves a call that has none (no stream of this generation).
void followTime(ReaderState& reader, double seconds, uint32_t target);
void followIdle(ReaderState& reader, double seconds);

// A block that ran dry, with the fill at its start, the device frames it could not play
// and those the whole block would have read.
void followUnderrun(ReaderState& reader, uint32_t fill, double unread, double blockRead);

}  // namespace DISTRHO

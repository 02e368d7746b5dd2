#include "reader_policy.h"

#include <algorithm>
#include <cmath>

// The target is the block's need plus the estimate of how far the fill falls below its
// running mean plus the margin, corrected for the device clock's offset:
//
//     target = (need + estimate + margin) / (1 + offset / kTrimGain)
//
// The trim holds the fill's mean off the target by target x offset / kTrimGain (above it
// for a fast device, below for a slow one); the divisor puts the mean itself at need +
// estimate + margin, so that at its lowest the fill still holds a block's need and the
// margin, whatever the clocks. The estimate rises at once with a deeper fall and comes
// down only as fast as the trim brings the fill after it.
namespace DISTRHO {

namespace {

// The deepest fall of the recent slots, or the second deepest of them all.
double coveredFall(const ReaderState& r)
{
    double recent = 0.0, deepest = 0.0, second = 0.0;
    for (int age = 0; age < kFallSlots; ++age) {
        const double fall = r.falls[(r.slot - age + kFallSlots) % kFallSlots];
        if (age < kRecentSlots)
            recent = std::max(recent, fall);
        second = std::max(second, std::min(deepest, fall));
        deepest = std::max(deepest, fall);
    }
    return std::max(recent, second);
}

// A fall seen now is kept in the current slot and covered at once, unless it is deeper
// than any buffer should cover.
void learnFall(ReaderState& r, double depth)
{
    if (depth <= r.falls[r.slot] || depth > kMostFallFrames)
        return;
    r.falls[r.slot] = depth;
    r.covered = coveredFall(r);
    r.estimate = std::max(r.estimate, depth);
}

// Host time moves the slots on; the estimate comes down towards what they still call
// for. A target that falls at `rate` frames a second leaves the fill above it by
// rate x target / (kTrimGain x kDeviceRate), here half the distance to a skip.
void age(ReaderState& r, double seconds, uint32_t target)
{
    r.slotSeconds += seconds;
    if (r.slotSeconds >= kFallSlotSeconds) {
        r.slotSeconds -= kFallSlotSeconds;
        r.slot = (r.slot + 1) % kFallSlots;
        r.falls[r.slot] = 0.0;
        r.covered = coveredFall(r);
    }
    const double rate = 0.5 * kSkipExcessFrames * kTrimGain * kDeviceRate / double(target);
    r.estimate = std::max(r.covered, r.estimate - rate * seconds);
}

}  // namespace

void adoptStream(const CaptureShared& s, ReaderState& r)
{
    const uint32_t device = s.deviceSerial.load(std::memory_order_relaxed);
    if (device == r.device)
        return;
    r.device = device;
    std::fill(r.falls, r.falls + kFallSlots, 0.0);
    r.slot = 0;
    r.slotSeconds = 0.0;
    r.covered = r.estimate = r.offset = 0.0;
    learnFall(r, std::min(kMostFallFrames, double(s.heldBackFrames.load(std::memory_order_relaxed))));
}

uint32_t readerTarget(const ReaderState& r, uint32_t need)
{
    const double margin = std::max(double(kHeadroomFrames), kFallMargin * r.estimate);
    const double mean = double(need) + r.estimate + margin;
    const double target = std::ceil(mean / (1.0 + r.offset / kTrimGain));
    return uint32_t(std::clamp(target, double(kMinTargetFrames), double(kRingFrames)));
}

// A fast device holds the fill's mean above the target by its steady excess; only what
// comes on top of that is too much.
uint32_t readerSkipLimit(const ReaderState& r, uint32_t target)
{
    const double fastExcess = double(target) * std::max(0.0, r.offset) / kTrimGain;
    return target + kSkipExcessFrames + uint32_t(fastExcess);
}

// A fall is learned once the fill is back at its mean: a late delivery catches up, a
// host that takes more than the device delivers (rendering faster than real time)
// runs the reader dry instead, and that teaches nothing here.
// The device delivers kDeviceRate x (1 + offset) frames a host second and the reader
// takes kDeviceRate x (1 + trim), so the offset is the trim plus what the fill gains.
// The mean restarts at a single fill, anywhere in the swing of the deliveries: until it
// has settled, its moves say nothing of the clocks.
void followPlaying(ReaderState& r, uint32_t fill, bool restart, double seconds, uint32_t target)
{
    if (restart) {
        r.fillMean = double(fill);
        r.fallDepth = 0.0;
        r.steadySeconds = 0.0;
        r.offsetAtRestart = r.offset;
    }
    const double fall = r.fillMean - double(fill);
    if (fall > 0.0) {
        r.fallDepth = std::max(r.fallDepth, fall);
    } else {
        learnFall(r, r.fallDepth);
        r.fallDepth = 0.0;
    }
    const double gained = (double(fill) - r.fillMean) * (1.0 - std::exp(-seconds / kMeanSeconds));
    r.fillMean += gained;
    r.steadySeconds += seconds;
    if (r.steadySeconds > kMeanSettleSeconds)
        r.offset = std::clamp(r.offset + ((r.trim - r.offset) * seconds + gained / kDeviceRate) / kOffsetSeconds,
                              -kMostOffset, kMostOffset);
    age(r, seconds, target);
}

// While dry, the capture lags the fill's mean by what the reader would have read since
// minus what arrived. A late delivery catches up on most of its lag, and its deepest
// lag is a fall to cover; a lag that never catches up (a host rendering faster than
// real time) ends with the next priming and teaches nothing.
void followWaiting(ReaderState& r, uint32_t fill, double wouldRead)
{
    if (!r.dry)
        return;
    const double lag = r.fillMean + r.dryRead - double(fill);
    r.dryLag = std::max(r.dryLag, lag);
    r.dryRead += wouldRead;
    if (lag <= 0.5 * r.dryLag) {
        learnFall(r, r.dryLag);
        r.dry = false;
    }
}

// A stretch of playing that ends dry this soon was no measure of the clocks: the fill
// fell for another reason (a host rendering faster than real time, a late delivery).
void followUnderrun(ReaderState& r, uint32_t fill, double unread)
{
    if (r.steadySeconds < kShortStretchSeconds)
        r.offset = r.offsetAtRestart;
    r.dry = true;
    r.dryRead = unread;
    r.dryLag = r.fillMean - double(fill);
}

}  // namespace DISTRHO

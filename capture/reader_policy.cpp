#include "reader_policy.h"

#include <algorithm>
#include <cmath>

// The target is the block's need plus the estimate of how far the fill falls below its
// steady course plus the margin, corrected for the device clock's offset:
//
//     target = (need + estimate + margin) / (1 + offset / kTrimGain), at least need + kHeadroomFrames
//
// The trim holds the fill's mean off the target by target x offset / kTrimGain (above it
// for a fast device, below for a slow one); the divisor puts the mean itself at need +
// estimate + margin, so that at its lowest the fill still holds a block's need and the
// margin, whatever the clocks. The divisor steers; it never takes the target below a
// block's need and the headroom, where a fast device would prime to less than the
// block it is about to read. The target rises at once with a deeper fall and comes
// down only as fast as the trim can bring the fill after it without a skip.
namespace DISTRHO {

namespace {

// Two slots' sightings as one depth of the device: the shallower of the two, unless
// the ranges each may have been in overlap, when both were the deeper one.
double sharedDepth(const ReaderState& r, int a, int b)
{
    const double low = std::min(r.falls[a], r.falls[b]);
    const double high = std::max(r.falls[a], r.falls[b]);
    return high <= std::min(r.bounds[a], r.bounds[b]) ? high : low;
}

// The deepest fall of the recent slots, a depth seen in two slots far enough apart to be
// the device's way, and while the device is new what its audio system reported and how
// late it hands over at first.
double coveredFall(const ReaderState& r)
{
    double covered = r.deviceSeconds < kReportSeconds ? r.reported : 0.0;
    if (r.deviceSeconds < kStartSeconds)
        covered = std::max(covered, r.startLate);
    for (int age = 0; age < kRecentSlots; ++age)
        covered = std::max(covered, r.falls[(r.slot - age + kFallSlots) % kFallSlots]);
    for (int a = 0; a < kFallSlots; ++a) {
        if (r.falls[a] <= covered)
            continue;
        for (int b = a + kPatternSlotsApart; b <= a + kFallSlots - kPatternSlotsApart; ++b)
            covered = std::max(covered, sharedDepth(r, a, b % kFallSlots));
    }
    return covered;
}

// A fall seen now is kept in the current slot and covered at once, unless it is deeper
// than any buffer should cover. `bound` is how deep it may have been.
void learnFall(ReaderState& r, double depth, double bound)
{
    if (depth <= r.falls[r.slot] || depth > kMostFallFrames)
        return;
    r.falls[r.slot] = depth;
    r.bounds[r.slot] = std::max(depth, bound);
    r.estimate = coveredFall(r);
}

// How fast the target may come down, in frames a second. The fill follows a target
// that falls at `rate` with the trim at offset + rate / kDeviceRate, which holds the
// fill above the target by target x that / kTrimGain. Half of the trim's reach beyond
// the offset, and half of the room before a skip (a slow device's fill sits below the
// target by target x -offset / kTrimGain, which adds to it), leave the way down clear
// of the trim's limit and of the skip limit.
double descentRate(const ReaderState& r, double target)
{
    const double skipRoom = double(kSkipExcessFrames) + target * std::max(0.0, -r.offset) / kTrimGain;
    const double bySkip = skipRoom * kTrimGain * kDeviceRate / target;
    const double byTrim = (kTrimLimit - std::max(0.0, r.offset)) * kDeviceRate;
    return 0.5 * std::min(bySkip, byTrim);
}

// Host time moves the slots on; time with the device's stream (`streaming`) lets the
// report go once the reader has seen the device for itself.
void age(ReaderState& r, double seconds, bool streaming)
{
    const double before = r.deviceSeconds;
    if (streaming)
        r.deviceSeconds += seconds;
    r.slotSeconds += seconds;
    bool changed = false;
    for (double end : {kStartSeconds, kReportSeconds})
        changed = changed || (before < end && r.deviceSeconds >= end);
    while (r.slotSeconds >= kFallSlotSeconds) {
        r.slotSeconds -= kFallSlotSeconds;
        r.slot = (r.slot + 1) % kFallSlots;
        r.falls[r.slot] = r.bounds[r.slot] = 0.0;
        changed = true;
    }
    if (changed)
        r.estimate = coveredFall(r);
}

}  // namespace

void adoptStream(const CaptureShared& s, ReaderState& r)
{
    const uint32_t device = s.deviceSerial.load(std::memory_order_relaxed);
    if (device == r.device)
        return;
    r.device = device;
    std::fill(r.falls, r.falls + kFallSlots, 0.0);
    std::fill(r.bounds, r.bounds + kFallSlots, 0.0);
    r.slot = 0;
    r.slotSeconds = r.deviceSeconds = r.offsetSeconds = 0.0;
    r.offset = r.lowest = 0.0;
    r.reported = std::min(kMostFallFrames, double(s.heldBackFrames.load(std::memory_order_relaxed)));
    r.startLate = std::min(kMostFallFrames, double(s.startLateFrames.load(std::memory_order_relaxed)));
    r.estimate = coveredFall(r);
}

namespace {

// The fill's mean the target is chosen for: a block's need, the fall and its margin.
double restingFill(const ReaderState& r, uint32_t need)
{
    const double margin = std::max(double(kHeadroomFrames), kFallMargin * r.estimate);
    return double(need) + r.estimate + margin;
}

}  // namespace

uint32_t readerTarget(const ReaderState& r, uint32_t need)
{
    const double mean = restingFill(r, need);
    const double steered = std::ceil(mean / (1.0 + r.offset / kTrimGain));
    const double target = std::max({steered, double(need) + kHeadroomFrames, std::ceil(r.lowest)});
    return uint32_t(std::clamp(target, double(kMinTargetFrames), double(kRingFrames)));
}

uint32_t readerPrimeLevel(const ReaderState& r, uint32_t need, uint32_t target)
{
    const double mean = std::min(std::ceil(restingFill(r, need)), double(kRingFrames));
    return std::max(target, uint32_t(mean));
}

// A fast device holds the fill's mean above the target by its steady excess; only what
// comes on top of that is too much.
uint32_t readerSkipLimit(const ReaderState& r, uint32_t target)
{
    const double fastExcess = double(target) * std::max(0.0, r.offset) / kTrimGain;
    return target + kSkipExcessFrames + uint32_t(fastExcess);
}

// The least target follows the target up at once and comes down continuously on its
// own, so that rounding the target up to whole frames never holds it.
void followTime(ReaderState& r, double seconds, uint32_t target)
{
    age(r, seconds, true);
    if (double(target) > std::ceil(r.lowest))
        r.lowest = double(target);
    r.lowest = std::max(0.0, r.lowest - descentRate(r, r.lowest) * seconds);
}

void followIdle(ReaderState& r, double seconds)
{
    age(r, seconds, false);
    if (r.lowest > 0.0)
        r.lowest = std::max(0.0, r.lowest - descentRate(r, r.lowest) * seconds);
}

// A fall is learned once the fill is back at its course: a late delivery catches up, a
// host that takes more than the device delivers (rendering faster than real time)
// runs the reader dry instead, and that teaches nothing here. The course is the mean
// carried forward by its slope: while the target comes down the mean trails the fill
// by slope x kMeanSeconds, which is no fall. Until the mean has settled (it restarts at
// a single fill, anywhere in the swing of the deliveries) its moves say nothing.
// The device delivers kDeviceRate x (1 + offset) frames a host second and the reader
// takes kDeviceRate x (1 + trim), so the offset is the trim plus what the fill gains.
void followPlaying(ReaderState& r, uint32_t fill, bool restart, double seconds)
{
    if (restart) {
        r.fillMean = double(fill);
        r.fillSlope = 0.0;
        r.fallDepth = 0.0;
        r.steadySeconds = 0.0;
        r.offsetAtRestart = r.offset;
    }
    const bool settled = r.steadySeconds > kMeanSettleSeconds;
    const double fall = r.fillMean + r.fillSlope * kMeanSeconds - double(fill);
    if (fall > 0.0) {
        r.fallDepth = std::max(r.fallDepth, fall);
    } else {
        if (settled)
            learnFall(r, r.fallDepth, r.fallDepth);
        r.fallDepth = 0.0;
    }
    const double smoothing = 1.0 - std::exp(-seconds / kMeanSeconds);
    const double gained = (double(fill) - r.fillMean) * smoothing;
    r.fillMean += gained;
    if (seconds > 0.0)
        r.fillSlope += (gained / seconds - r.fillSlope) * smoothing;
    r.steadySeconds += seconds;
    if (settled) {
        r.offsetSeconds = std::min(kOffsetSeconds, r.offsetSeconds + seconds);
        const double window = std::max(kMeanSeconds, r.offsetSeconds);
        r.offset = std::clamp(r.offset + ((r.trim - r.offset) * seconds + gained / kDeviceRate) / window,
                              -kMostOffset, kMostOffset);
    }
}

// While dry, the capture lags the fill's mean by what the reader would have read since
// minus what arrived. A late delivery catches up on most of its lag, and its deepest
// lag is a fall to cover; a lag that never catches up (a host rendering faster than
// real time) ends with the next priming and teaches nothing. The lag is seen only at
// the start of each block, so the deepest may have come up to a block later.
void followWaiting(ReaderState& r, uint32_t fill, double wouldRead)
{
    if (!r.dry)
        return;
    const double lag = r.fillMean + r.dryRead - double(fill);
    r.dryLag = std::max(r.dryLag, lag);
    r.dryRead += wouldRead;
    if (lag <= 0.5 * r.dryLag) {
        learnFall(r, r.dryLag, r.dryLag + r.dryBlock);
        r.dry = false;
    }
}

// A stretch of playing that ends dry this soon was no measure of the clocks: the fill
// fell for another reason (a host rendering faster than real time, a late delivery).
void followUnderrun(ReaderState& r, uint32_t fill, double unread, double blockRead)
{
    if (r.steadySeconds < kShortStretchSeconds)
        r.offset = r.offsetAtRestart;
    r.dry = true;
    r.dryRead = unread;
    r.dryLag = r.fillMean - double(fill);
    r.dryBlock = blockRead;
}

}  // namespace DISTRHO

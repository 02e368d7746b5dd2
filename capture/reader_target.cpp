#include "reader_target.h"

#include <algorithm>
#include <cmath>

namespace DISTRHO {

namespace {

// A fall the target has to cover from now on. One at least half as deep as the
// learned dip shows that the pattern behind it still recurs.
void learnDip(CaptureShared& s, double depth)
{
    depth = std::min(kMaxDipFrames, depth);
    if (depth >= 0.5 * s.fillDip)
        s.dipAge = 0.0;
    s.fillDip = std::max(s.fillDip, depth);
}

// The fill's fall below its mean, learned once the fill is back at the mean: a fall
// that ends in an underrun was not covered and is not learned here.
void followFill(CaptureShared& s, uint32_t fill)
{
    const double fall = s.fillMean - double(fill);
    if (fall > 0.0) {
        s.fallDepth = std::max(s.fallDepth, fall);
        return;
    }
    if (s.fallDepth > 0.0)
        learnDip(s, s.fallDepth);
    s.fallDepth = 0.0;
}

// Time wears down what was learned: the dip once no fall like it has come for
// kDipHoldSeconds, the device's report once no underrun has come for
// kPriorHoldSeconds. It also ages the last late delivery.
void age(CaptureShared& s, double seconds)
{
    s.dipAge += seconds;
    if (s.dipAge > kDipHoldSeconds)
        s.fillDip -= s.fillDip * (seconds / kDipForgetSeconds);
    s.cleanSeconds += seconds;
    if (s.cleanSeconds > kPriorHoldSeconds)
        s.priorDip -= s.priorDip * (seconds / kPriorForgetSeconds);
    s.lateAge += seconds;
}

// The device's clock offset against the host's is what the trim reads plus what the
// fill gains: the device delivers kDeviceRate x (1 + offset) frames a host second,
// the reader takes kDeviceRate x (1 + trim). Averaged over the stream's playing time
// so far, at most kOffsetSeconds back; `gained` is how far the fill's mean moved in
// this call (0 when the call restarted the mean).
void followOffset(CaptureShared& s, double seconds, double gained)
{
    s.offsetSeconds = std::min(kOffsetSeconds, s.offsetSeconds + seconds);
    const double window = std::max(kOffsetFirstSeconds, s.offsetSeconds);
    s.offsetMean += ((s.rateTrim - s.offsetMean) * seconds + gained / double(kDeviceRate)) / window;
}

}  // namespace

// The fill must cover the block's need plus the headroom even at the bottom of its
// swing: capture arrives in packets and bursts, not evenly. The deepest fall below its
// mean that the target covered (fillDip), or until that is known the device's own
// report (priorDip), is added; a deep learned fall widens the headroom to a quarter of
// it, for the next one that goes a little deeper. A slow device makes the trim hold
// the mean fill below the target by target x offset / kTrimGain, so the target is
// raised by that share. With nothing learned and matched clocks the target is the
// block's need plus the headroom. Capped at the ring's size, so any block the ring can
// hold is served.
uint32_t readerTarget(const CaptureShared& s, uint32_t need)
{
    const double dip = std::max(s.fillDip, s.priorDip);
    const double headroom = std::max(double(kHeadroomFrames), s.fillDip * kDipMargin);
    const double lowest = double(need) + headroom + dip;
    const double slowShare = std::clamp(-s.offsetMean / kTrimGain, 0.0, kMostSlowShare);
    const double target = std::ceil(lowest / (1.0 - slowShare));
    return uint32_t(std::clamp(target, double(kMinTargetFrames), double(kRingFrames)));
}

// A fast device makes the trim hold the mean fill above the target by target x offset
// / kTrimGain (at most three quarters of it at the trim's limit); only what comes on
// top of that is excess.
uint32_t readerSkipLimit(const CaptureShared& s, uint32_t target)
{
    const double fastShare = std::clamp(s.offsetMean / kTrimGain, 0.0, kTrimLimit / kTrimGain);
    return target + kSkipExcessFrames + uint32_t(double(target) * fastShare);
}

// Another device than before starts the learning afresh.
void adoptStream(CaptureShared& s)
{
    s.streamAdopted = true;
    const uint32_t device = s.deviceSerial.load(std::memory_order_relaxed);
    if (device == s.readerDevice)
        return;
    s.readerDevice = device;
    s.heldBack = std::min(kMostHeldBackFrames, double(s.heldBackFrames.load(std::memory_order_relaxed)));
    s.priorDip = s.heldBack;
    s.cleanSeconds = 0.0;
    s.fillDip = 0.0;
    s.dipAge = 0.0;
    s.lateDip = 0.0;
    s.lateAge = 0.0;
    s.offsetMean = 0.0;
    s.offsetSeconds = 0.0;
}

// While the reader waits after an underrun it follows how far the capture lags the
// fill it had: frames that arrived minus frames it would have read. Once the capture
// has caught up on most of its deepest lag, the lag was a late delivery and it ends
// here, before the target for the priming is worked out; a lag that never catches up
// (a host rendering faster than real time, a device far too slow) ends when the
// reader primes, with nothing learned. A late delivery that the device's own buffer
// explains is learned at once; a deeper one (a stall) only when another came within
// kLateRecurSeconds, and then as deep as the lesser of the two.
void followDryFill(CaptureShared& s, uint32_t fill, double wouldRead)
{
    const double lag = s.fillMean - (double(fill) - s.dryFrames);
    s.dryDepth = std::max(s.dryDepth, lag);
    if (lag > 0.5 * s.dryDepth) {
        s.dryFrames += wouldRead;
        return;
    }
    s.ranDry = false;
    if (s.dryDepth <= s.heldBack)
        learnDip(s, s.dryDepth);
    else if (s.lateAge < kLateRecurSeconds)
        learnDip(s, std::min(s.dryDepth, s.lateDip));
    s.lateDip = s.dryDepth;
    s.lateAge = 0.0;
}

// The fill's mean restarts where the reader primes or jumps; the offset measured
// before a priming is kept aside, for a stretch that turns out too short to count.
void followPlayingFill(CaptureShared& s, uint32_t fill, bool restart, bool primes, double alpha,
                       double seconds)
{
    if (restart) {
        s.fillMean = double(fill);
        s.fallDepth = 0.0;
    }
    if (primes) {
        s.playedSeconds = 0.0;
        s.offsetBefore = s.offsetMean;
        s.offsetSecondsBefore = s.offsetSeconds;
    }
    followFill(s, fill);
    const double gained = alpha * (double(fill) - s.fillMean);
    s.fillMean += gained;
    s.playedSeconds += seconds;
    age(s, seconds);
    // The mean restarts at a single fill, which may sit anywhere in the swing of the
    // deliveries; until it has settled its moves are no drift of the clocks.
    if (s.playedSeconds > kMeanSettleSeconds)
        followOffset(s, seconds, gained);
}

// The lag of the late capture starts with how far the fill fell below its mean and
// what the block could not play. The fill of a stretch shorter than
// kOffsetFirstSeconds fell for another reason than the clocks (a host rendering faster
// than real time, a device that came late): the offset goes back to before it.
void followUnderrun(CaptureShared& s, uint32_t fill, double unread)
{
    s.ranDry = s.resuming = true;
    s.dryFrames = unread;
    s.dryDepth = s.fillMean - double(fill);
    s.fallDepth = 0.0;
    s.cleanSeconds = 0.0;
    if (s.playedSeconds < kOffsetFirstSeconds) {
        s.offsetMean = s.offsetBefore;
        s.offsetSeconds = s.offsetSecondsBefore;
    }
}

}  // namespace DISTRHO

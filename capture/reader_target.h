#pragma once

#include <cstdint>

#include "capture_shared.h"

// The reader's target fill and what it learns of how capture arrives. Every function
// runs on the reader's thread and touches the reader's own fields of CaptureShared,
// besides the atomics the worker published before the stream's generation.
namespace DISTRHO {

// Reader tuning. The fill error steers the speed by kTrimGain, clamped to kTrimLimit
// and smoothed over kTrimSeconds of host time. The target fill covers one block's need
// and the headroom, and is at least kMinTargetFrames; what the reader learns of how
// capture arrives raises it (see readerTarget). Beyond kSkipExcessFrames over the
// target, plus the steady error of a fast device, the reader jumps to the newest audio.
constexpr uint32_t kHeadroomFrames = 192;
constexpr uint32_t kMinTargetFrames = 512;
constexpr uint32_t kSkipExcessFrames = 1536;
constexpr double kTrimGain = 0.004;
constexpr double kTrimLimit = 0.003;
constexpr double kTrimSeconds = 0.5;

// Learning. A fall of the fill that the target covered is kept while falls at least
// half as deep recur, and fades over kDipForgetSeconds once none has come for
// kDipHoldSeconds; a deep one widens the headroom to kDipMargin of it. The device's
// report of how much it may hold back, at most kMostHeldBackFrames, covers what has
// not been seen yet: it holds until no underrun has come for kPriorHoldSeconds, then
// fades over kPriorForgetSeconds. An underrun after which the device caught up is
// learned at once when that report explains it, else only when another came within
// kLateRecurSeconds: a lone stall costs one gap, not minutes of latency. The device's
// clock offset, measured from kMeanSettleSeconds after the reader primed over up to
// kOffsetSeconds of playing (kOffsetFirstSeconds at first), tells how far the trim
// holds the fill below the target for a slow device (at most kMostSlowShare of it) or
// above it for a fast one.
constexpr double kMaxDipFrames = 8192.0;
// 50 ms: handovers came at most 43 to 44 ms late under Wine (bench/wasapi_probe.cpp) and
// up to about 33 ms under PulseAudio on a loaded machine; a larger buffer is room
// against loss, and covering all of it would start every stream near 100 ms.
constexpr double kMostHeldBackFrames = 2205.0;
constexpr double kDipMargin = 0.25;
constexpr double kDipHoldSeconds = 300.0;
constexpr double kDipForgetSeconds = 300.0;
constexpr double kPriorHoldSeconds = 120.0;
constexpr double kPriorForgetSeconds = 120.0;
constexpr double kLateRecurSeconds = 60.0;
constexpr double kOffsetSeconds = 30.0;
constexpr double kOffsetFirstSeconds = 5.0;
constexpr double kMeanSettleSeconds = 4 * kTrimSeconds;
constexpr double kMostSlowShare = 0.25;

// The fill the reader primes to and steers towards for a block that consumes `need`
// device frames (ceil(frames x 44100 / hostRate)).
uint32_t readerTarget(const CaptureShared& shared, uint32_t need);

// The fill beyond which the reader jumps to the newest audio, for `target`.
uint32_t readerSkipLimit(const CaptureShared& shared, uint32_t target);

// The first call of a generation that finds its stream running takes what the worker
// published about the device.
void adoptStream(CaptureShared& shared);

// A call while the reader waits after an underrun and the capture still lags, with the
// fill at its start and the device frames it would read if it played.
void followDryFill(CaptureShared& shared, uint32_t fill, double wouldRead);

// A call that plays, once the trim has moved: the fill it steered with (after a jump,
// the target), whether it restarted the fill's mean (it primed or jumped) and primed,
// the trim's smoothing weight and the block's length in host seconds.
void followPlayingFill(CaptureShared& shared, uint32_t fill, bool restart, bool primes, double alpha,
                       double seconds);

// A call that ran dry with `fill` at its start and `unread` device frames it could not play.
void followUnderrun(CaptureShared& shared, uint32_t fill, double unread);

}  // namespace DISTRHO

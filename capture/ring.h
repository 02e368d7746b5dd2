#pragma once

#include <miniaudio.h>

#include "capture_shared.h"

namespace DISTRHO {

// Reader tuning. The target fill covers one block's need, the headroom and the
// deepest dip of the fill seen so far, with room for the trim's steady error (see
// readerTarget); it is at least kMinTargetFrames. Beyond kSkipExcessFrames over the
// target the reader jumps to the newest audio. The fill error steers the speed by
// kTrimGain, clamped to kTrimLimit and smoothed over kTrimSeconds of host time.
constexpr uint32_t kHeadroomFrames = 192;
constexpr uint32_t kMinTargetFrames = 512;
constexpr double kSlowDeviceAllowance = 0.25;
constexpr double kMaxDipFrames = 8192.0;
constexpr double kDipForgetSeconds = 300.0;
constexpr uint32_t kSkipExcessFrames = 1536;
constexpr double kTrimGain = 0.004;
constexpr double kTrimLimit = 0.003;
constexpr double kTrimSeconds = 0.5;

// miniaudio's data callback for the capture device; pUserData is the CaptureShared.
// Stores interleaved stereo frames; frames that do not fit are dropped.
void onCaptureFrames(ma_device* device, void* output, const void* input, ma_uint32 frameCount);

// The fill the reader primes to and steers towards for a block that consumes `need`
// device frames (ceil(frames x 44100 / hostRate)). Reads the reader's own fields only.
uint32_t readerTarget(const CaptureShared& shared, uint32_t need);

// Writes exactly `frames` samples to outputs[0] (left) and outputs[1] (right), the
// ring's audio resampled to hostRate, or silence while there is nothing to play.
void readResampled(CaptureShared& shared, float* const* outputs, uint32_t frames, double hostRate);

}  // namespace DISTRHO

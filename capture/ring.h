#pragma once

#include <miniaudio.h>

#include "capture_shared.h"
#include "reader_policy.h"

namespace DISTRHO {

// miniaudio's data callback for the capture device; pUserData is the CaptureShared.
// Stores interleaved stereo frames; frames that do not fit are dropped.
void onCaptureFrames(ma_device* device, void* output, const void* input, ma_uint32 frameCount);

// Writes exactly `frames` samples to outputs[0] (left) and outputs[1] (right), the
// ring's audio resampled to hostRate, or silence while there is nothing to play.
// `reader` is the reader's own state, kept by whoever calls it (on one thread).
void readResampled(CaptureShared& shared, ReaderState& reader, float* const* outputs, uint32_t frames,
                   double hostRate);

}  // namespace DISTRHO

#pragma once

#include <cstdint>

#include "capture_shared.h"

// The interpolation at the heart of readResampled, in two forms that give the same
// bits: one for any step, one for steps below 2 (host rates above about 22 kHz) that
// takes the whole part of the position from comparisons, which shortens the chain
// each output frame waits on.
namespace DISTRHO {

// Where a block reads: the ring position and the fraction past it, in [0, 1).
struct ReadCursor {
    uint32_t index;
    double phase;
};

// Writes output frame i of left and right as the linear interpolation at the cursor,
// then advances it by step, for i from 0 until `frames` are written or the next frame
// would need a ring frame at or past writeIndex. Returns the frames written; the cursor
// stays where the first unwritten frame would have read.
uint32_t resampleAnyStep(const CaptureShared& shared, uint32_t writeIndex, ReadCursor& cursor, double step,
                         float* left, float* right, uint32_t frames);

// The same for 0 < step < 2.
uint32_t resampleShortStep(const CaptureShared& shared, uint32_t writeIndex, ReadCursor& cursor, double step,
                           float* left, float* right, uint32_t frames);

}  // namespace DISTRHO

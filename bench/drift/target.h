#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ring.h"

namespace DISTRHO::drift {

// The fill the reader aims at on a call of `frames` at `hostRate`, worked out as the
// reader does. Fill errors are measured against it, so it must follow the reader's
// rule; a target the reader keeps in its own fields is read from `shared` here.
inline uint32_t readerTarget(const CaptureShared& shared, uint32_t frames, double hostRate)
{
    const uint32_t need = uint32_t(std::ceil(double(frames) * (double(kDeviceRate) / hostRate)));
    return DISTRHO::readerTarget(shared, need);
}

}  // namespace DISTRHO::drift

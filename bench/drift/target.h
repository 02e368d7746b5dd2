#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ring.h"

namespace DISTRHO::drift {

// The fill the reader aims at on a call of `frames` at `hostRate`, worked out as the
// reader does. Fill errors are measured against it, so it must follow the reader's
// rule; what the reader learned is read from its state.
inline uint32_t readerTarget(const ReaderState& reader, uint32_t frames, double hostRate)
{
    const uint32_t need = uint32_t(std::ceil(double(frames) * (double(kDeviceRate) / hostRate)));
    return DISTRHO::readerTarget(reader, need);
}

}  // namespace DISTRHO::drift

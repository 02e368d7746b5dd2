#pragma once

#include <miniaudio.h>

#include <string>

namespace DISTRHO {

// A listed device id is one byte per unit of the native id, read up to the first NUL
// or the end of its field. A unit above 127 has no exact byte form, so such a device
// is excluded: the result is then empty, like the result for an empty id.

// The WASAPI endpoint id: UTF-16 units in a field of 64.
std::string narrowWideId(const ma_device_id& id);

// The PulseAudio source name: bytes in a field of 256.
std::string narrowByteId(const ma_device_id& id);

}  // namespace DISTRHO

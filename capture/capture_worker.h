#pragma once

#include <miniaudio.h>

#include "capture_shared.h"

namespace DISTRHO {

// The device worker's thread entry: finds the LZ-3 devices, publishes them, opens,
// keeps or closes the selected one and writes the status, in passes of at most
// 750 ms, until the record's quit flag is set. The record outlives the thread.
void captureWorker(CaptureShared* shared);

// How the worker asks for an LZ-3's capture: 32-bit float stereo at kDeviceRate, in
// periods of 128 frames, handed to `callback` with `userData`.
ma_device_config lz3CaptureConfig(const ma_device_id* id, ma_device_data_proc callback, void* userData);

}  // namespace DISTRHO

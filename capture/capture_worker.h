#pragma once

#include "capture_shared.h"

namespace DISTRHO {

// The device worker's thread entry: finds the LZ-3 devices, publishes them, opens,
// keeps or closes the selected one and writes the status, in passes of at most
// 750 ms, until the record's quit flag is set. The record outlives the thread.
void captureWorker(CaptureShared* shared);

}  // namespace DISTRHO

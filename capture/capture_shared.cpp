#include "capture_shared.h"

namespace DISTRHO {

CaptureShared::~CaptureShared()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_one();
    // The worker closes its device and context before it ends, so once it is joined
    // no capture callback can reach the record any more.
    if (worker.joinable())
        worker.join();
}

CaptureSnapshot getSnapshot(CaptureShared& shared)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    return CaptureSnapshot{shared.devices, shared.selectedId, shared.status};
}

ReaderStats getReaderStats(const CaptureShared& shared)
{
    ReaderStats stats;
    stats.restarts = shared.statRestarts.load(std::memory_order_relaxed);
    stats.underruns = shared.statUnderruns.load(std::memory_order_relaxed);
    stats.skips = shared.statSkips.load(std::memory_order_relaxed);
    stats.target = shared.statTarget.load(std::memory_order_relaxed);
    stats.fill = shared.statFill.load(std::memory_order_relaxed);
    stats.trim = shared.statTrim.load(std::memory_order_relaxed);
    return stats;
}

}  // namespace DISTRHO

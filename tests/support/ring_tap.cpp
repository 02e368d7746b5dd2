#include "ring_tap.h"

#include "wait.h"

namespace lz3test {

RingTap::RingTap(WorkerInstance& instance) : instance_(instance), thread_(&RingTap::run, this) {}

RingTap::~RingTap()
{
    stop_.store(true);
    thread_.join();
}

void RingTap::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

std::vector<float> RingTap::frames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

bool RingTap::collect(size_t count)
{
    return waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size() >= 2 * count;
    });
}

// A ring of 32768 frames holds 0.74 s; taking every 5 ms keeps it far from full.
// Like the plug-in's reader, it keeps only what the current stream generation wrote:
// until the generation it last saw is current and its stream runs, it drops what the
// ring holds, so that a tap held back on a busy machine never keeps a switched-off
// stream's audio. A pass holds the lock from reading the ring to keeping its frames, so
// that clear() never lets one taken before it in.
void RingTap::run()
{
    uint32_t seen = 0;
    while (!stop_.load()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            DISTRHO::CaptureShared& s = instance_.shared();
            const uint32_t generation = s.resetSerial.load(std::memory_order_acquire);
            if (generation != seen || s.streamSerial.load(std::memory_order_acquire) != generation) {
                instance_.drain(nullptr);
                seen = generation;
            } else {
                instance_.drain(&frames_);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace lz3test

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
void RingTap::run()
{
    std::vector<float> taken;
    while (!stop_.load()) {
        taken.clear();
        if (instance_.drain(&taken) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.insert(frames_.end(), taken.begin(), taken.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace lz3test

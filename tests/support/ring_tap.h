#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "worker_instance.h"

namespace lz3test {

// The single reader of an instance's ring while it lives: keeps taking what the
// capture callback writes, so the ring never fills, and keeps the frames. It must
// end before the instance is destroyed.
class RingTap {
public:
    explicit RingTap(WorkerInstance& instance);
    ~RingTap();

    // Forgets what was kept so far.
    void clear();
    // The frames kept so far (interleaved stereo).
    std::vector<float> frames();
    // Waits until at least `count` frames are kept; false if the deadline passed first.
    bool collect(size_t count);

private:
    void run();

    WorkerInstance& instance_;
    std::mutex mutex_;
    std::vector<float> frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace lz3test

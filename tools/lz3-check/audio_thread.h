// The host's audio thread: processes plug-ins block after block in real time and hands
// each block of output, with the time it was processed, to the main thread.
#pragma once

#include "host.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace lz3check {

// A processed block: the host's buffers and the monotonic time of its process call.
struct ProcessedBlock
{
    explicit ProcessedBlock(uint32_t frames) : block(int32_t(frames), 0.0f) {}
    lz3host::Block block;
    int64_t clock = 0;
};

// Single producer (the audio thread), single consumer (the main thread). Each side
// loads its own index relaxed, the other's with acquire, and publishes its own with
// release after touching the slot.
class BlockQueue
{
public:
    BlockQueue(size_t slots, uint32_t frames);

    ProcessedBlock* writable();  // null when full
    void pushed();
    ProcessedBlock* readable();  // null when empty
    void popped();

private:
    std::vector<std::unique_ptr<ProcessedBlock>> slots;
    std::atomic<uint64_t> written{0}, read{0};
};

// One plug-in that an audio thread processes, and where its blocks go.
struct AudioStream
{
    lz3host::Instance* plugin;
    BlockQueue* queue;
};

class AudioThread
{
public:
    // Starts processing `blocks` blocks of `frames` at `rate`: each block, every stream
    // in turn, as a host processes the tracks that one thread serves.
    AudioThread(std::vector<AudioStream> streams, double rate, uint32_t frames, uint64_t blocks);
    ~AudioThread();  // joins
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    bool finished() const { return done.load(std::memory_order_acquire); }
    uint64_t processed() const { return count.load(std::memory_order_relaxed); }
    // Blocks whose process calls came more than kLateNanos after their time.
    uint64_t late() const { return lateCount.load(std::memory_order_relaxed); }
    // Blocks processed while their queue was full, so never analysed.
    uint64_t dropped() const { return droppedCount.load(std::memory_order_relaxed); }
    // The first process call that did not answer kResultOk, or kResultOk.
    Steinberg::tresult failure() const { return failed.load(std::memory_order_relaxed); }

    static constexpr int64_t kLateNanos = 100000000;

private:
    void run(double rate, uint32_t frames, uint64_t blocks);

    const std::vector<AudioStream> streams;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> count{0}, lateCount{0}, droppedCount{0};
    std::atomic<Steinberg::tresult> failed{Steinberg::kResultOk};
    std::thread thread;
};

} // namespace lz3check

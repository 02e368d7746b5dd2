/*
 * Processes every stream in turn for each block at real-time pace, and passes the results to one
 * reader through a lock-free ring of preallocated slots. The writer takes a slot from writable,
 * fills it and calls pushed; the reader takes one from readable and calls popped once done with
 * it. While both keep that order, no slot is touched by the two sides at once.
 */
#include "audio_thread.h"

#include "platform.h"

#include <chrono>

namespace lz3check {

BlockQueue::BlockQueue(size_t count, uint32_t frames)
{
    for (size_t i = 0; i < count; ++i)
        slots.push_back(std::make_unique<ProcessedBlock>(frames));
}

ProcessedBlock* BlockQueue::writable()
{
    const uint64_t w = written.load(std::memory_order_relaxed);
    const uint64_t r = read.load(std::memory_order_acquire);
    // The counters grow without being wrapped to the ring's size, so full and empty stay distinct:
    // with 16 slots, written 18 and read 3 mean 15 filled and give slot 2, while read 2 would mean
    // full.
    return w - r < slots.size() ? slots[w % slots.size()].get() : nullptr;
}

void BlockQueue::pushed()
{
    written.store(written.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

ProcessedBlock* BlockQueue::readable()
{
    const uint64_t r = read.load(std::memory_order_relaxed);
    const uint64_t w = written.load(std::memory_order_acquire);
    return w != r ? slots[r % slots.size()].get() : nullptr;
}

void BlockQueue::popped()
{
    read.store(read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// The thread is the last member, so the streams and the atomics are set up before run uses them.
AudioThread::AudioThread(std::vector<AudioStream> served, double rate, uint32_t frames, uint64_t total)
    : streams(std::move(served)), thread([this, rate, frames, total] { run(rate, frames, total); })
{
}

AudioThread::~AudioThread()
{
    // Waits for all remaining blocks, since run has no early exit.
    thread.join();
}

// Each block is due one block's time after the one before, as a sound card's clock
// would ask for it; a thread that falls far behind starts its schedule afresh
// instead of rushing through what it missed. A full queue costs the analysis a
// block, never the audio thread a wait.
void AudioThread::run(double rate, uint32_t frames, uint64_t total)
{
    using Clock = std::chrono::steady_clock;
    prepareAudioThread();
    ProcessedBlock spare(frames);
    const auto period = std::chrono::duration<double>(frames / rate);
    const Clock::time_point start = Clock::now();
    uint64_t scheduled = 0;
    Clock::time_point anchor = start;
    for (uint64_t n = 0; n < total; ++n, ++scheduled)
    {
        const Clock::time_point due = anchor + std::chrono::duration_cast<Clock::duration>(period * double(scheduled));
        std::this_thread::sleep_until(due);
        if (Clock::now() - due > std::chrono::nanoseconds(kLateNanos))
        {
            lateCount.fetch_add(1, std::memory_order_relaxed);
            // The loop's increment brings scheduled to 1, so the next block is due one period
            // after this new anchor.
            anchor = Clock::now();
            scheduled = 0;
        }
        for (const AudioStream& stream : streams)
        {
            ProcessedBlock* slot = stream.queue->writable();
            // With the queue full the plug-in still gets its process call, into the spare block,
            // so its run of calls has no hole.
            ProcessedBlock& target = slot != nullptr ? *slot : spare;
            target.clock = monotonicNanos();
            const Steinberg::tresult result = stream.plugin->process(target.block, int32_t(frames));
            if (result != Steinberg::kResultOk && failed.load(std::memory_order_relaxed) == Steinberg::kResultOk)
                failed.store(result, std::memory_order_relaxed);
            if (slot != nullptr)
                stream.queue->pushed();
            else
                droppedCount.fetch_add(1, std::memory_order_relaxed);
        }
        count.store(n + 1, std::memory_order_relaxed);
    }
    finishAudioThread();
    // Set after the last push, with release: a reader that sees done also sees every pushed block.
    done.store(true, std::memory_order_release);
}

} // namespace lz3check

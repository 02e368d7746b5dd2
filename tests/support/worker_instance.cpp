/*
 * Runs a capture worker on a new shared record and steers it only through that record: atomics, a
 * mutex-guarded selection, a condition to wake it, and the ring. The thread holds a raw pointer to
 * the record, and once destroy() has freed it the other methods have nothing left to work on.
 */
#include "worker_instance.h"

#include <mutex>
#include <thread>

#include "capture_worker.h"

namespace lz3test {

using DISTRHO::CaptureShared;

WorkerInstance::WorkerInstance() : shared_(std::make_unique<CaptureShared>())
{
    shared_->worker = std::thread(DISTRHO::captureWorker, shared_.get());
}

WorkerInstance::~WorkerInstance()
{
    destroy();
}

void WorkerInstance::activate()
{
    shared_->active.store(true);
    shared_->wake.notify_one();
}

void WorkerInstance::deactivate()
{
    shared_->active.store(false);
    shared_->resetSerial.fetch_add(1);
    shared_->wake.notify_one();
}

void WorkerInstance::select(const std::string& id)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Selecting the id already held moves neither serial and wakes nobody.
    if (id == shared_->selectedId)
        return;
    shared_->selectedId = id;
    shared_->resetSerial.fetch_add(1);
    ++shared_->selectionSerial;
    shared_->wake.notify_one();
}

void WorkerInstance::destroy()
{
    shared_.reset();
}

DISTRHO::CaptureSnapshot WorkerInstance::snapshot()
{
    return DISTRHO::getSnapshot(*shared_);
}

uint32_t WorkerInstance::selectionSerial()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->selectionSerial;
}

uint32_t WorkerInstance::drain(std::vector<float>* frames)
{
    CaptureShared& s = *shared_;
    // Relaxed suffices for the reader's own index; the acquire below keeps the slot reads after
    // it.
    const uint32_t r = s.readIndex.load(std::memory_order_relaxed);
    const uint32_t w = s.writeIndex.load(std::memory_order_acquire);
    if (frames != nullptr)
        for (uint32_t i = r; i != w; ++i) {
            const float* slot = s.ring[i & DISTRHO::kRingMask];
            frames->insert(frames->end(), slot, slot + DISTRHO::kDeviceChannels);
        }
    // Stored after the copying, so no slot is given back while still being read.
    s.readIndex.store(w, std::memory_order_release);
    return w - r;
}

}  // namespace lz3test

#include "plugin_reaper.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "module.hpp"

namespace DISTRHO {

namespace {

// A hand-over comes from the audio thread, which may not make the system call that
// wakes a sleeping thread. So the reaper looks for hand-overs this often, but only
// while a leftover is expected, that is after a terminate that gave up waiting for a
// call (a stalled thread, or a call that does not return); otherwise it sleeps until
// the main thread wakes it.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

struct Reaper {
    // Chains handed over and not yet destroyed; pushed without a lock.
    std::atomic<Leftover*> handedOver{nullptr};

    // The rest belongs to the main thread and the reaper, behind the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    int expected = 0;  // leftovers expected and not yet destroyed
    bool stopping = false;
    // The reaper's own reference to the module, so that its code stays mapped while the
    // reaper runs, even after the host has unloaded the module; let go only after the
    // reaper has been joined.
    void* module = nullptr;
};

// Never destroyed: a reaper that the module's exit could not end still uses it while
// the process exits.
Reaper& reaper = *new Reaper;

int destroy(Leftover* chain) noexcept
{
    int count = 0;
    while (chain != nullptr) {
        Leftover* const next = chain->next;
        delete chain;
        chain = next;
        ++count;
    }
    return count;
}

void reap()
{
    std::unique_lock<std::mutex> lock(reaper.mutex);
    for (;;) {
        if (Leftover* const chain = reaper.handedOver.exchange(nullptr)) {
            lock.unlock();
            const int count = destroy(chain);
            lock.lock();
            reaper.expected -= count;
            reaper.changed.notify_all();
        } else if (reaper.stopping) {
            return;
        } else if (reaper.expected > 0) {
            reaper.changed.wait_for(lock, kPollInterval);
        } else {
            reaper.changed.wait(lock);
        }
    }
}

}  // namespace

bool expectLeftover() noexcept
{
    std::lock_guard<std::mutex> lock(reaper.mutex);
    if (reaper.stopping)
        return false;
    if (!reaper.thread.joinable()) {
        reaper.module = holdModule();
        try {
            reaper.thread = std::thread(reap);
        } catch (const std::system_error&) {
            releaseModule(std::exchange(reaper.module, nullptr));
            return false;
        }
    }
    ++reaper.expected;
    reaper.changed.notify_all();
    return true;
}

void reapLater(Leftover* chain) noexcept
{
    Leftover* tail = chain;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = reaper.handedOver.load();
    while (!reaper.handedOver.compare_exchange_weak(tail->next, chain)) {
    }
}

bool finishReaping() noexcept
{
    std::unique_lock<std::mutex> lock(reaper.mutex);
    if (!reaper.thread.joinable())
        return true;
    reaper.changed.notify_all();  // what was handed over goes now, not at the next poll
    if (!reaper.changed.wait_for(lock, kReapWait, [] { return reaper.expected == 0; }))
        return false;
    reaper.stopping = true;
    reaper.changed.notify_all();
    lock.unlock();
    reaper.thread.join();
    lock.lock();
    reaper.stopping = false;
    releaseModule(std::exchange(reaper.module, nullptr));
    return true;
}

}  // namespace DISTRHO

/*
 * Runs the event loop in passes about a millisecond apart, testing the condition before the
 * deadline, so even a zero deadline tests it once; a plain timed run uses a condition that stays
 * false.
 */
#include "editor_host.h"

#include <thread>

namespace lz3host {

using Clock = std::chrono::steady_clock;

void EditorHost::run(std::chrono::milliseconds duration)
{
    runUntil([] { return false; }, duration);
}

bool EditorHost::runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const Clock::time_point end = Clock::now() + deadline;
    for (;;)
    {
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        handleEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace lz3host

#pragma once

#include <chrono>
#include <thread>

namespace lz3test {

// Generous: the deadline only ends a test that would otherwise hang; nothing is
// asserted about how long a condition took.
constexpr auto kDeadline = std::chrono::seconds(30);

// Polls `condition` until it holds; false if the deadline passed first.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::steady_clock::duration deadline = kDeadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace lz3test

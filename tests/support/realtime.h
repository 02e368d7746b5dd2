#pragma once

#include <pthread.h>
#include <sched.h>

namespace lz3test {

// The priority of a desktop audio server's real-time threads (PipeWire's rt module
// asks for 88): what a virtual device, which stands for hardware, runs at here.
constexpr int kAudioServerPriority = 88;

// Moves the calling thread to SCHED_FIFO at `priority`. Where the system does not
// grant it, the thread keeps its scheduling and the caller goes on: false says so.
inline bool becomeRealtime(int priority = kAudioServerPriority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace lz3test

#pragma once

#include <pthread.h>

namespace DISTRHO {

// Asks rtkit (org.freedesktop.RealtimeKit1 on the system bus), as a desktop's own audio
// clients do, to move `thread`, a thread of this process, to real-time scheduling
// (SCHED_RR) at `priority`, or at rtkit's highest if that is lower. This is how an
// ordinary user on a desktop gets real-time scheduling where pthread_setschedparam is
// refused. To be served, it first lowers the process's RLIMIT_RTTIME to rtkit's limit.
//
// libdbus is loaded at run time: without it, without a system bus or without rtkit the
// call fails, quietly, like any refusal. It waits on the system bus (each request at
// most kRtkitReplyTimeoutMs; the bus's greeting when connecting, libdbus's own 25 s),
// so it never runs on an audio thread; `thread` must not change its own name meanwhile.
bool requestRealtimeFromRtkit(pthread_t thread, int priority);

constexpr int kRtkitReplyTimeoutMs = 5000;

}  // namespace DISTRHO

/*
 * Runs a host call on its own thread and arms a probe hook to hold it, clearing the held flag
 * before arming.
 */
#include "held_call.h"

#include "wait.h"

namespace DISTRHO {

bool HeldCall::start(KitHost& host, Hook hook, Call call)
{
    ProbeWorld& w = probeWorld();
    w.held = false;
    w.hold = hook;
    thread = std::thread([this, &host, call] { result = call(host); });
    return lz3test::waitFor([&] { return w.held.load(); });
}

void HeldCall::release()
{
    probeWorld().hold = Hook::none;
    if (thread.joinable())
        thread.join();
}

}  // namespace DISTRHO

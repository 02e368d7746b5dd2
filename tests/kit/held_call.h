#pragma once

// A host call on a thread of its own, held inside one of the probe's hooks until the
// test lets it go: another thread's call exactly inside a hook, as the audio thread's
// process is inside activate when the main thread switches the plug-in off.

#include <atomic>
#include <functional>
#include <thread>

#include "kit_host.h"
#include "probe_plugin.h"

namespace DISTRHO {

class HeldCall {
public:
    using Call = std::function<Steinberg::tresult(KitHost&)>;

    HeldCall() = default;
    ~HeldCall() { release(); }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    // Makes `call` on its own thread and returns once it is held inside `hook`; false
    // when it never got there.
    bool start(KitHost& host, Hook hook, Call call);
    // Lets the hook go and waits until the call has returned.
    void release();
    // What the call answered, once released.
    Steinberg::tresult answer() const { return result.load(); }

private:
    std::thread thread;
    std::atomic<Steinberg::tresult> result{Steinberg::kResultFalse};
};

}  // namespace DISTRHO

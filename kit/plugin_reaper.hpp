#pragma once

// Kit-internal: destroys, on a thread of its own, the plug-ins that terminate had to
// leave to a call still inside them. The last of those calls to leave, usually the
// host's process on the audio thread, only hands its plug-in over; the destruction
// (joining the plug-in's threads, closing its devices, freeing its memory) runs on the
// reaper, which may block.

#include <chrono>
#include <memory>

#include "plugin_exporter.hpp"

namespace DISTRHO {

// A plug-in taken away while a call was still inside it; a link of a chain.
struct Leftover {
    std::unique_ptr<PluginExporter> plugin;
    Leftover* next;
};

// The module's exit waits no longer than this for the reaper, like terminate for a call.
constexpr auto kReapWait = std::chrono::seconds(1);

// Terminate, before it leaves a plug-in to a call: one more leftover is on its way.
// Starts the reaper if it is not running. False when it cannot start; then nothing
// may be handed over.
bool expectLeftover() noexcept;

// From any thread, the audio thread too: hands over a chain of expected leftovers that
// no call is inside any more. No lock, no wait, no allocation, no system call.
void reapLater(Leftover* chain) noexcept;

// The module's exit: waits at most kReapWait until every expected leftover has been
// handed over and destroyed, then ends the reaper. False when the wait ran out: the
// reaper stays, and keeps the module in memory while a call or a destructor may still
// run its code.
bool finishReaping() noexcept;

}  // namespace DISTRHO

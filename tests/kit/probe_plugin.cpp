/*
 * Implements a plug-in whose hooks leave traces in one process-wide world object: events in a log,
 * counters, the last output pointer. Hooks append to the log as they run, and a test later reads
 * it back as events or as one line of text. Activation and deactivation share a path that counts
 * overlaps and can wait inside the hook until the test changes `hold`. The world outlives the
 * probes, so whatever one test leaves there is still present for the next.
 */
#include "probe_plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "DistrhoUI.hpp"

namespace DISTRHO {

// Only the count goes back to 0; old slots stay until overwritten. No hook may be adding
// meanwhile, or its event could be lost.
void HookLog::clear()
{
    count.store(0);
}

void HookLog::add(Hook hook, double a, double b)
{
    // fetch_add gives each caller its own index, so two threads never write the same slot. The
    // count rises before the slot is filled, which is why reading has to wait until the hooks are
    // done.
    const size_t index = count.fetch_add(1);
    if (index < kCapacity)
        slots[index] = HookEvent{hook, a, b};
}

std::vector<HookEvent> HookLog::events() const
{
    // The count keeps growing after the log is full, while the extra events are dropped: 65540
    // adds still yield 65536 events.
    const size_t n = std::min(count.load(), kCapacity);
    return std::vector<HookEvent>(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string HookLog::text() const
{
    std::string out;
    for (const HookEvent& e : events()) {
        char item[64];
        // %g keeps six significant digits, so 44100 prints in full but 1234567 becomes
        // 1.23457e+06.
        switch (e.hook) {
        case Hook::made: std::snprintf(item, sizeof(item), "made %g %g", e.a, e.b); break;
        case Hook::destroyed: std::snprintf(item, sizeof(item), "destroyed"); break;
        case Hook::activate: std::snprintf(item, sizeof(item), "activate"); break;
        case Hook::deactivate: std::snprintf(item, sizeof(item), "deactivate"); break;
        case Hook::sampleRateChanged: std::snprintf(item, sizeof(item), "sampleRateChanged %g", e.a); break;
        case Hook::bufferSizeChanged: std::snprintf(item, sizeof(item), "bufferSizeChanged %g", e.a); break;
        case Hook::run: std::snprintf(item, sizeof(item), "run %g", e.a); break;
        case Hook::setState: std::snprintf(item, sizeof(item), "setState %g", e.a); break;
        case Hook::none: std::snprintf(item, sizeof(item), "?"); break;
        }
        out += (out.empty() ? "" : ", ") + std::string(item);
    }
    return out;
}

ProbeWorld& probeWorld()
{
    static ProbeWorld world;
    return world;
}

namespace {

void holdIn(Hook hook)
{
    ProbeWorld& w = probeWorld();
    if (w.hold.load() != hook)
        return;
    w.held.store(true);
    ++w.holds;
    // The steady clock keeps the 30 second limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (w.hold.load() == hook && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    w.held.store(false);
}

}  // namespace

// The base class is told of no parameters, no programs and one state, the one that initState
// names.
Probe::Probe() : Plugin(0, 0, 1)
{
    ProbeWorld& w = probeWorld();
    ++w.alive;
    w.active = false;
    w.log.add(Hook::made, getBufferSize(), getSampleRate());
}

Probe::~Probe()
{
    ProbeWorld& w = probeWorld();
    w.destroyedOn.store(std::this_thread::get_id());
    w.log.add(Hook::destroyed);
    // The event is logged before the wait and `alive` drops after it, so a probe held here still
    // counts as alive.
    holdIn(Hook::destroyed);
    --w.alive;
}

void Probe::initState(uint32_t, State& state)
{
    state.key = "device";
}

String Probe::getState(const char*) const
{
    return String(value.c_str());
}

void Probe::setState(const char*, const char* newValue)
{
    value = newValue;
    // The length is logged, not the text: "abc" gives "setState 3".
    probeWorld().log.add(Hook::setState, static_cast<double>(value.size()));
}

// Logged on entry, the state switched at the end, as a plug-in that does work in
// between would: a hook that overlaps another shows in `overlaps`, and one that runs
// out of turn leaves `active` wrong.
void Probe::switchTo(Hook hook, bool on)
{
    ProbeWorld& w = probeWorld();
    // fetch_add returns the count before this call, so anything but 0 means another hook is still
    // inside. Two hooks that meet count as one overlap, charged to the later one.
    if (w.inHooks.fetch_add(1) != 0)
        ++w.overlaps;
    w.log.add(hook);
    holdIn(hook);
    for (int i = w.hookYields.load(); i > 0; --i)
        std::this_thread::yield();
    w.active = on;
    w.inHooks.fetch_sub(1);
}

void Probe::activate()
{
    switchTo(Hook::activate, true);
}

void Probe::deactivate()
{
    switchTo(Hook::deactivate, false);
}

void Probe::run(const float**, float** outputs, uint32_t frames)
{
    std::fill_n(outputs[0], frames, kProbeMark);
    std::fill_n(outputs[1], frames, kProbeMark);
    // Lets a test compare this address with the buffer it supplied, to see where the processor
    // really played.
    probeWorld().lastOutput.store(outputs[0]);
    // Logging can be switched off so that long runs do not fill the fixed-size log.
    if (probeWorld().logRuns.load())
        probeWorld().log.add(Hook::run, frames);
}

void Probe::bufferSizeChanged(uint32_t newBufferSize)
{
    probeWorld().log.add(Hook::bufferSizeChanged, newBufferSize);
}

void Probe::sampleRateChanged(double newSampleRate)
{
    probeWorld().log.add(Hook::sampleRateChanged, newSampleRate);
}

Plugin* createPlugin()
{
    return new Probe();
}

// The probe has no editor: these tests never open the view.
UI* createUI()
{
    return nullptr;
}

}  // namespace DISTRHO

#pragma once

// Kit-internal: one VST3 plug-in instance. The host sees it as a component object with
// a processor object and a controller object beside it; the three share this record,
// so the host may release them in any order, and may call them from several threads.

#include <atomic>
#include <chrono>
#include <memory>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include "plugin_exporter.hpp"
#include "plugin_reaper.hpp"

namespace DISTRHO {

// The scratch buffer's length: the longest block the plug-in runs at once. A longer host
// block, whatever the setup announced, is run in slices of at most this many frames.
constexpr uint32_t kMaxScratchFrames = 65536;

struct Vst3Instance {
    Vst3Instance() = default;
    // Destroys a plug-in that the host never terminated, and hands any left over to the
    // reaper.
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    // IComponent::initialize: the plug-in, reached by every call through PluginCall
    // until uninstall.
    void install(std::unique_ptr<PluginExporter> made) noexcept { plugin.store(made.release()); }
    bool installed() const noexcept { return plugin.load() != nullptr; }
    // IComponent::terminate: takes the plug-in away from new calls, waits at most
    // kTerminateWait for the calls still inside it to leave and destroys it; after that,
    // the last call to leave hands it to the reaper, which destroys it on its own thread.
    // Never destroys what a call is inside, leaves no call to destroy it, and never
    // waits for ever on a call that does not return.
    void uninstall();

    // Channels of a switched-off bus, and channels that the host does not supply, are
    // the scratch buffer; the host's buffers of a switched-off output bus get silence.
    // Both buses are on for each new plug-in. Written on the main thread, read by process.
    std::atomic<bool> inputBusOn{true};
    std::atomic<bool> outputBusOn{true};
    // kMaxScratchFrames long, made with the instance and never replaced, so no setup can
    // move it under a block in flight. Only process touches its samples.
    const std::unique_ptr<float[]> scratch{new float[kMaxScratchFrames]()};

    // The host's application object, from the factory's host context or an initialize
    // context, held until the component or the controller is terminated (or the
    // component's initialize fails). The editor view sends its messages through it.
    Steinberg::IPtr<Steinberg::Vst::IHostApplication> hostApplication;

    void keepHostApplication(Steinberg::FUnknown* context);
    void dropHostApplication() { hostApplication = nullptr; }

private:
    friend class PluginCall;

    void handOverLeftovers() noexcept;

    std::atomic<PluginExporter*> plugin{nullptr};
    std::atomic<uint32_t> callsInside{0};
    // Plug-ins that terminate took away while a call was still inside, each expected
    // by the reaper; the first to find callsInside at 0 hands them over.
    std::atomic<Leftover*> leftovers{nullptr};
};

// The plug-in's hooks return in microseconds, so a call is still inside after this only
// when the system has not run its thread for a long time (stalls of up to 0.2 s were
// seen on loaded machines) or the call does not return at all; a host's main thread
// waits no longer than this in terminate.
constexpr auto kTerminateWait = std::chrono::seconds(1);

// One host call's use of the plug-in: while it lasts, terminate leaves the plug-in
// alive. Null before initialize and after terminate. Lock-free, for the audio thread
// too: the last call out of a plug-in that terminate left to it only hands that plug-in
// to the reaper, and never destroys anything itself.
class PluginCall {
public:
    explicit PluginCall(Vst3Instance& instance) noexcept;
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

    explicit operator bool() const noexcept { return plugin != nullptr; }
    PluginExporter* operator->() const noexcept { return plugin; }

private:
    Vst3Instance& instance;
    PluginExporter* const plugin;
};

// The starting values of the next instance that the host initialises: the most recent
// processing setup of any instance, 0 before the first.
extern std::atomic<uint32_t> nextBufferSize;
extern std::atomic<double> nextSampleRate;

// The three objects; each is made with one reference, which the caller owns.
Steinberg::Vst::IComponent* createComponent(Steinberg::FUnknown* hostContext);
Steinberg::Vst::IAudioProcessor* createProcessor(std::shared_ptr<Vst3Instance> instance);
Steinberg::Vst::IEditController* createController(std::shared_ptr<Vst3Instance> instance);

// The kit's private diagnostics interface of an instance, made anew for each request
// with one reference, which the caller owns; null when there is no memory for it.
class IKitDiagnostics;
IKitDiagnostics* createDiagnostics(std::shared_ptr<Vst3Instance> instance) noexcept;

}  // namespace DISTRHO

#pragma once

// Kit-internal: one VST3 plug-in instance. The host sees it as a component object with
// a processor object and a controller object beside it; the three share this record,
// so the host may release them in any order.

#include <atomic>
#include <memory>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include "plugin_exporter.hpp"

namespace DISTRHO {

// The largest scratch buffer; a longer host block is run in slices of at most this many
// frames, so a block beyond the announced maximum can never overflow it.
constexpr uint32_t kMaxScratchFrames = 65536;

struct Vst3Instance {
    // From IComponent::initialize to terminate (or to the release of the last object).
    std::unique_ptr<PluginExporter> plugin;

    // Channels of a switched-off bus, and channels that the host does not supply, are
    // the scratch buffer. Written on the main thread, read by process.
    std::atomic<bool> inputBusOn{true};
    std::atomic<bool> outputBusOn{true};
    std::vector<float> scratch;

    // The host's application object, from the factory's host context or an initialize
    // context. An editor view needs it.
    Steinberg::IPtr<Steinberg::Vst::IHostApplication> hostApplication;

    void keepHostApplication(Steinberg::FUnknown* context);
    // setActive and setProcessing both switch the plug-in on or off; the exporter
    // makes sure activate and deactivate alternate.
    Steinberg::tresult switchActive(bool on);
    // Makes room for blocks of `frames`, within kMaxScratchFrames. Allocates, and only
    // grows, so a block in flight never sees its buffer moved by a smaller setup.
    void sizeScratch(uint32_t frames);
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

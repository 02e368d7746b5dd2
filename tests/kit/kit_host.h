#pragma once

// The host's side of one instance of the kit, in process: a component made the way the
// factory makes it, its processor, and buffers for process calls whose samples start
// at kUntouched, so that written silence and the probe's mark are told apart from
// samples nobody wrote.

#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "vst3_instance.hpp"

namespace DISTRHO {

constexpr float kUntouched = 0.25f;

class KitHost {
public:
    KitHost();
    ~KitHost();
    KitHost(const KitHost&) = delete;
    KitHost& operator=(const KitHost&) = delete;

    Steinberg::tresult initialize() { return comp->initialize(nullptr); }
    Steinberg::tresult terminate() { return comp->terminate(); }
    Steinberg::tresult setup(double rate, Steinberg::int32 maxBlock);
    Steinberg::tresult setActive(bool on) { return comp->setActive(on); }
    Steinberg::tresult setProcessing(bool on) { return proc->setProcessing(on); }
    Steinberg::tresult load(const std::string& value);  // setState with a chunk holding `device`
    // process with both buses supplied, `frames` long; the output is left in `out`.
    Steinberg::tresult process(Steinberg::int32 frames);

    // What the last process left in every output sample: kProbeMark, 0 or kUntouched;
    // -1 when the samples differ.
    float outputContent() const;

    Steinberg::Vst::IComponent* comp = nullptr;
    Steinberg::Vst::IAudioProcessor* proc = nullptr;
    std::vector<float> in[2], out[2];
};

// Process-wide next-instance values as a fresh process has them.
void forgetNextInstanceValues();

}  // namespace DISTRHO

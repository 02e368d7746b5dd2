#pragma once

// A kit-private interface of the component, outside VST3: what the plug-in reports
// about itself, for diagnostic tools. Hosts never ask for it. A tool gets it from the
// component with queryInterface(IKitDiagnostics_iid) and owns the reference it gets.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"

namespace DISTRHO {

class IKitDiagnostics : public Steinberg::FUnknown {
public:
    // Writes the plug-in's diagnostics as NUL-terminated tokens: key, value, key, value,
    // in the plug-in's own order (a key may repeat). Call on the host's main thread,
    // between initialize and terminate. Answers kResultOk, kNotInitialized without a
    // plug-in, or the stream's failure (kInternalError for a write of 0 bytes).
    virtual Steinberg::tresult PLUGIN_API writeDiagnostics(Steinberg::IBStream* stream) = 0;

    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(IKitDiagnostics, 0x55BCFD18, 0x15904A69, 0xBF7C69F6, 0xCCE7BD36)

}  // namespace DISTRHO

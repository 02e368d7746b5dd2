#include "vst3_instance.hpp"

#include <algorithm>

#include "diagnostics.hpp"

namespace DISTRHO {

std::atomic<uint32_t> nextBufferSize{0};
std::atomic<double> nextSampleRate{0.0};

Steinberg::tresult Vst3Instance::switchActive(bool on)
{
    KIT_CHECK_RETURN(plugin != nullptr, Steinberg::kNotInitialized);
    if (on)
        plugin->activate();
    else
        plugin->deactivate();
    return Steinberg::kResultOk;
}

void Vst3Instance::keepHostApplication(Steinberg::FUnknown* context)
{
    if (hostApplication || context == nullptr)
        return;
    void* found = nullptr;
    if (context->queryInterface(Steinberg::Vst::IHostApplication_iid, &found) == Steinberg::kResultOk &&
        found != nullptr)
        hostApplication = Steinberg::IPtr<Steinberg::Vst::IHostApplication>(
            static_cast<Steinberg::Vst::IHostApplication*>(found), false);
}

void Vst3Instance::sizeScratch(uint32_t frames)
{
    const size_t wanted = std::clamp<uint32_t>(frames, 1, kMaxScratchFrames);
    if (scratch.size() < wanted)
        scratch.assign(wanted, 0.0f);
}

}  // namespace DISTRHO

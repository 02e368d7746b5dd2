#include <algorithm>
#include <cmath>

#include "diagnostics.hpp"
#include "pluginterfaces/vst/vstspeaker.h"
#include "ref_counted.hpp"
#include "vst3_common.hpp"
#include "vst3_instance.hpp"

namespace DISTRHO {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr uint32_t kNumInputs = DISTRHO_PLUGIN_NUM_INPUTS;
constexpr uint32_t kNumOutputs = DISTRHO_PLUGIN_NUM_OUTPUTS;
static_assert(kNumInputs == 2 && kNumOutputs == 2, "each audio bus is one stereo bus");

// Bus 0 of a direction takes only the stereo arrangement, which switches it on. A host
// that gives the direction no bus switches it off; arrangements of buses that do not
// exist are ignored. A refused arrangement leaves the bus as it was.
bool arrangeBus(std::atomic<bool>& busOn, const SpeakerArrangement* arrangements, int32 count)
{
    if (count == 0) {
        busOn.store(false);
        return true;
    }
    if (arrangements[0] != SpeakerArr::kStereo)
        return false;
    busOn.store(true);
    return true;
}

// The host's buffer for channel `channel` of a bus, from `offset` on; `fallback` (the
// scratch buffer, or null) when the bus is off or the host does not supply that channel.
float* channelBuffer(const AudioBusBuffers* bus, int32 channel, uint32_t offset, float* fallback)
{
    if (bus == nullptr || channel >= bus->numChannels || bus->channelBuffers32 == nullptr ||
        bus->channelBuffers32[channel] == nullptr)
        return fallback;
    return bus->channelBuffers32[channel] + offset;
}

class Processor final : public RefCounted<IAudioProcessor, IProcessContextRequirements> {
public:
    explicit Processor(std::shared_ptr<Vst3Instance> instance) : instance(std::move(instance)) {}

    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // FUnknown

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);

        if (sameId(iid, FUnknown_iid) || sameId(iid, IAudioProcessor_iid)) {
            addRef();
            *obj = static_cast<IAudioProcessor*>(this);
            return kResultOk;
        }
        if (sameId(iid, IProcessContextRequirements_iid)) {
            addRef();
            *obj = static_cast<IProcessContextRequirements*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    // IAudioProcessor

    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) override
    {
        KIT_CHECK_VALUE_RETURN(numIns >= 0, numIns, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(numOuts >= 0, numOuts, kInvalidArgument);
        KIT_CHECK_RETURN(numIns == 0 || inputs != nullptr, kInvalidArgument);
        KIT_CHECK_RETURN(numOuts == 0 || outputs != nullptr, kInvalidArgument);

        // A host asks for other arrangements as it negotiates: a refusal is an answer,
        // not a failed check.
        const bool inputAccepted = arrangeBus(instance->inputBusOn, inputs, numIns);
        const bool outputAccepted = arrangeBus(instance->outputBusOn, outputs, numOuts);
        return inputAccepted && outputAccepted ? kResultOk : kInternalError;
    }

    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) override
    {
        KIT_CHECK_VALUE_RETURN(dir == kInput || dir == kOutput, dir, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(index >= 0, index, kInvalidArgument);
        if (index != 0) {
            if (dir == kInput)
                kitError("invalid input bus arrangement %d, line %d", index, __LINE__);
            else
                kitError("invalid output bus arrangement %d, line %d", index, __LINE__);
            return kInvalidArgument;
        }
        arrangement = SpeakerArr::kStereo;
        return kResultOk;
    }

    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override
    {
        return symbolicSampleSize == kSample32 ? kResultOk : kNotImplemented;
    }

    uint32 PLUGIN_API getLatencySamples() override { return 0; }

    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        KIT_CHECK_VALUE_RETURN(setup.symbolicSampleSize == kSample32, setup.symbolicSampleSize, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(setup.maxSamplesPerBlock > 0, setup.maxSamplesPerBlock, kInvalidArgument);
        KIT_CHECK_RETURN(std::isfinite(setup.sampleRate) && setup.sampleRate > 0.0, kInvalidArgument);

        const uint32_t bufferSize = static_cast<uint32_t>(setup.maxSamplesPerBlock);
        plugin->setup(setup.sampleRate, bufferSize);
        nextSampleRate.store(setup.sampleRate);
        nextBufferSize.store(bufferSize);
        return kResultOk;
    }

    tresult PLUGIN_API setProcessing(TBool state) override
    {
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        if (state != 0)
            plugin->activate();
        else
            plugin->deactivate();
        return kResultOk;
    }

    // Real time: no lock, no allocation. A host that never switches the plug-in itself
    // has it switched on here; one that has switched it off gets silence. A block longer
    // than the scratch buffer is run in slices, each with the scratch's first frames
    // zeroed. The host's buffers of a switched-off output bus get silence, so nothing
    // stale reaches the speakers.
    tresult PLUGIN_API process(ProcessData& data) override
    {
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        KIT_CHECK_VALUE_RETURN(data.symbolicSampleSize == kSample32, data.symbolicSampleSize, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(data.numSamples >= 0, data.numSamples, kInvalidArgument);

        plugin->activateUnlessSwitched();

        float* const scratch = instance->scratch.get();
        const uint32_t frames = static_cast<uint32_t>(data.numSamples);
        const bool on = plugin->isOn();
        const AudioBusBuffers* const inputBus =
            instance->inputBusOn.load(std::memory_order_relaxed) && data.numInputs > 0 ? data.inputs : nullptr;
        const AudioBusBuffers* const hostOutputBus = data.numOutputs > 0 ? data.outputs : nullptr;
        const bool outputOn = on && instance->outputBusOn.load(std::memory_order_relaxed);
        const AudioBusBuffers* const outputBus = outputOn ? hostOutputBus : nullptr;

        for (uint32_t offset = 0; offset < frames;) {
            const uint32_t slice = std::min(frames - offset, kMaxScratchFrames);
            if (on) {
                std::fill_n(scratch, slice, 0.0f);
                const float* inputs[kNumInputs];
                float* outputs[kNumOutputs];
                for (uint32_t c = 0; c < kNumInputs; ++c)
                    inputs[c] = channelBuffer(inputBus, static_cast<int32>(c), offset, scratch);
                for (uint32_t c = 0; c < kNumOutputs; ++c)
                    outputs[c] = channelBuffer(outputBus, static_cast<int32>(c), offset, scratch);
                plugin->run(inputs, outputs, slice);
            }
            if (!outputOn)
                for (uint32_t c = 0; c < kNumOutputs; ++c)
                    if (float* const unused = channelBuffer(hostOutputBus, static_cast<int32>(c), offset, nullptr))
                        std::fill_n(unused, slice, 0.0f);
            offset += slice;
        }
        return kResultOk;
    }

    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IProcessContextRequirements: no transport or time information is needed.
    uint32 PLUGIN_API getProcessContextRequirements() override { return 0; }

private:
    ~Processor() = default;

    const std::shared_ptr<Vst3Instance> instance;
};

}  // namespace

Steinberg::Vst::IAudioProcessor* createProcessor(std::shared_ptr<Vst3Instance> instance)
{
    return new Processor(std::move(instance));
}

}  // namespace DISTRHO

/*
 * Plays the host for one plug-in instance: the constructor makes a component and asks it for its
 * processor interface, and later calls go to one of those two pointers. A process call fills the
 * buffers with a known value, runs the processor on them and leaves the result in `out`, where
 * outputContent judges it.
 */
#include "kit_host.h"

#include "device_chunk.h"
#include "memory_stream.h"

namespace DISTRHO {

using namespace Steinberg;
using namespace Steinberg::Vst;

KitHost::KitHost() : comp(createComponent(nullptr))
{
    void* found = nullptr;
    comp->queryInterface(IAudioProcessor_iid, &found);
    proc = static_cast<IAudioProcessor*>(found);
}

KitHost::~KitHost()
{
    // The query handed out a reference of its own, so both pointers need a release.
    proc->release();
    comp->release();
}

tresult KitHost::setup(double rate, int32 maxBlock)
{
    ProcessSetup setup = {kRealtime, kSample32, maxBlock, rate};
    return proc->setupProcessing(setup);
}

tresult KitHost::load(const std::string& value)
{
    lz3host::MemoryStream stream(lz3host::chunkFor(value));
    return comp->setState(&stream);
}

tresult KitHost::process(int32 frames)
{
    float* inPointers[2];
    float* outPointers[2];
    for (int c = 0; c < 2; ++c) {
        // Refilled on each call, so a mark from an earlier block cannot pass for this one's. The
        // pointers are taken after assign, which may move the storage.
        in[c].assign(static_cast<size_t>(frames), kUntouched);
        out[c].assign(static_cast<size_t>(frames), kUntouched);
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPointers;
    AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPointers;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    return proc->process(data);
}

float KitHost::outputContent() const
{
    // After a block of no frames there is no sample to compare, so the answer is -1, as for mixed
    // samples.
    if (out[0].empty())
        return -1.0f;
    const float first = out[0][0];
    for (const std::vector<float>& channel : out)
        for (float sample : channel)
            if (sample != first)
                return -1.0f;
    return first;
}

void forgetNextInstanceValues()
{
    nextBufferSize.store(0);
    nextSampleRate.store(0.0);
}

}  // namespace DISTRHO

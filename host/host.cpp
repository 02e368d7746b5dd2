/*
 * Plays the host for a plug-in module: it keeps the factory, answers the calls that a plug-in
 * makes to its host, and drives instances through their life. The factory must be set before the
 * first Instance, whose constructor uses it at once. Setup, start, process and stop go straight
 * through the interface pointers, so usable() has to be true before them. A Block carries the
 * audio of a process call, and memory streams carry the state.
 */
#include "host.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lz3host {

const TUID kPluginClass = {0x20, 0x46, 0x50, 0x44, 0x73, 0x61, 0x6C, 0x63,
                           0x69, 0x33, 0x7A, 0x4C, 0x74, 0x6E, 0x61, 0x56};
const TUID kControllerClass = {0x20, 0x46, 0x50, 0x44, 0x6C, 0x72, 0x74, 0x63,
                               0x69, 0x33, 0x7A, 0x4C, 0x74, 0x6E, 0x61, 0x56};

static IPluginFactory* theFactory = nullptr;

IPluginFactory* factory() { return theFactory; }
void setFactory(IPluginFactory* f) { theFactory = f; }

bool sameId(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// ----------------------------------------------------------------------------------

tresult PLUGIN_API HostApplication::getName(Vst::String128 name)
{
    const char* text = "LZ3Input host harness";
    size_t i = 0;
    for (; text[i] != '\0'; ++i)
        name[i] = static_cast<Vst::TChar>(text[i]);
    // The loop stops before the terminator, so it is written here.
    name[i] = 0;
    return kResultOk;
}

Vst::IMessage* makeHostMessage(); // host_message.cpp

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    *obj = nullptr;
    // Class and interface must both be IMessage; any other request is refused, as is every request
    // while makesMessages is off.
    if (!makesMessages || !sameId(cid, Vst::IMessage::iid.toTUID()) || !sameId(iid, Vst::IMessage::iid.toTUID()))
        return kNoInterface;
    *obj = makeHostMessage();
    ++messagesMade;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Vst::IHostApplication::iid.toTUID()))
    {
        // The caller gets a counted reference and has to release it.
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

HostApplication* hostApplication()
{
    // A static object, whose release() only counts down, so no plug-in's release can destroy it.
    static HostApplication host;
    return &host;
}

// ----------------------------------------------------------------------------------

Block::Block(int32 frames, float fill)
{
    for (int c = 0; c < 2; ++c)
    {
        in[c].assign(static_cast<size_t>(frames), fill);
        out[c].assign(static_cast<size_t>(frames), fill);
        // The bus structures point into this object's own vectors and arrays, which is why a Block
        // is not copied and its vectors must not be resized.
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPointers;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPointers;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
}

// Compares exactly with zero, so a single sample left at a nonzero fill makes the answer false.
// `frames` must not exceed the size the Block was made with.
bool Block::outputsSilent(int32 frames) const
{
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < frames; ++i)
            if (out[c][static_cast<size_t>(i)] != 0.0f)
                return false;
    return true;
}

float Block::peak(int32 frames) const
{
    // Starts at zero and takes magnitudes: samples of -0.5 and 0.25 give 0.5, and zero frames give
    // 0.
    float p = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < frames; ++i)
            p = std::max(p, std::fabs(out[c][static_cast<size_t>(i)]));
    return p;
}

// ----------------------------------------------------------------------------------

Instance::Instance(FUnknown* context)
{
    created = factory()->createInstance(fid(kPluginClass), fid(Vst::IComponent::iid.toTUID()),
                                        reinterpret_cast<void**>(&comp));
    if (created != kResultOk || comp == nullptr)
        return;
    // The component is initialised before it is asked for its other interfaces. Results are only
    // stored here; failure() turns them into words later.
    componentInit = comp->initialize(context);
    comp->queryInterface(Vst::IAudioProcessor::iid.toTUID(), reinterpret_cast<void**>(&proc));
    comp->queryInterface(Vst::IEditController::iid.toTUID(), reinterpret_cast<void**>(&ctrl));
    if (ctrl != nullptr)
        controllerInit = ctrl->initialize(context);
}

Instance::~Instance()
{
    // Terminating comes before the releases, since these may destroy the objects that terminate()
    // still calls.
    terminate();
    if (proc != nullptr)
        proc->release();
    if (ctrl != nullptr)
        ctrl->release();
    if (comp != nullptr)
        comp->release();
}

bool Instance::usable() const
{
    return failure().empty();
}

// Checks in the order of construction, so the earliest cause is the one named. A step that was
// never reached keeps kResultFalse: without a controller, controllerInit would look like a failed
// initialize, so the missing interface is tested first.
std::string Instance::failure() const
{
    if (created != kResultOk || comp == nullptr)
        return "the factory made no plug-in component (createInstance answered " + std::to_string(created) + ")";
    if (componentInit != kResultOk)
        return "the component did not initialise (initialize answered " + std::to_string(componentInit) + ")";
    if (proc == nullptr || ctrl == nullptr)
        return "the component offers no audio processor or no edit controller";
    if (controllerInit != kResultOk)
        return "the edit controller did not initialise (initialize answered " + std::to_string(controllerInit) + ")";
    return std::string();
}

// Belongs before start(): VST3 has the processing setup made while the component is inactive.
tresult Instance::setup(double rate, int32 maxBlock, int32 sampleSize)
{
    Vst::ProcessSetup setup = {Vst::kRealtime, sampleSize, maxBlock, rate};
    return proc->setupProcessing(setup);
}

tresult Instance::arrangeStereo()
{
    Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
    return proc->setBusArrangements(&in, 1, &out, 1);
}

tresult Instance::start()
{
    const tresult r = comp->setActive(true);
    const tresult p = proc->setProcessing(true);
    // Both calls are made whatever the first one answers; if both fail, setActive's result is the
    // one returned.
    return r != kResultOk ? r : p;
}

void Instance::stop()
{
    proc->setProcessing(false);
    comp->setActive(false);
}

tresult Instance::process(Block& block, int32 frames)
{
    // Lets one Block serve shorter calls too. The count stays in the block afterwards, and
    // `frames` must not exceed its buffers.
    block.data.numSamples = frames;
    return proc->process(block.data);
}

// Returns whatever the component wrote even when getState fails, so a caller who needs to tell the
// difference passes `result`.
std::string Instance::state(tresult* result)
{
    MemoryStream stream;
    const tresult r = comp->getState(&stream);
    if (result != nullptr)
        *result = r;
    return stream.data;
}

tresult Instance::load(const std::string& chunk)
{
    MemoryStream stream(chunk);
    return comp->setState(&stream);
}

void Instance::terminate()
{
    if (terminated)
        return;
    // Set before the calls, so an explicit terminate() followed by the destructor ends the plug-in
    // only once. The controller goes first, the reverse of initialisation.
    terminated = true;
    if (ctrl != nullptr)
        ctrl->terminate();
    if (comp != nullptr)
        comp->terminate();
}

} // namespace lz3host

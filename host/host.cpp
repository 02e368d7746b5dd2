#include "host.h"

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
    name[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Vst::IHostApplication::iid.toTUID()))
    {
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

HostApplication* hostApplication()
{
    static HostApplication host;
    return &host;
}

// ----------------------------------------------------------------------------------

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    ++reads;
    largestRequest = std::max(largestRequest, numBytes);
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0)
        return kInvalidArgument;
    int64 n = std::min<int64>(numBytes, static_cast<int64>(data.size()) - position);
    if (limit > 0)
        n = std::min<int64>(n, limit);
    if (failAt >= 0 && position + n > failAt)
        return failCode;
    std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(n) + (overstate ? 1000 : 0);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    ++writes;
    largestRequest = std::max(largestRequest, numBytes);
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || buffer == nullptr)
        return kInvalidArgument;
    int64 n = writeNothing ? 0 : numBytes;
    if (limit > 0)
        n = std::min<int64>(n, limit);
    if (failAt >= 0 && position + n > failAt)
        return failCode;
    if (static_cast<int64>(data.size()) < position + n)
        data.resize(static_cast<size_t>(position + n));
    std::memcpy(&data[static_cast<size_t>(position)], buffer, static_cast<size_t>(n));
    position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32>(n) + (overstate ? 1000 : 0);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? static_cast<int64>(data.size()) : 0;
    if (base + pos < 0)
        return kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IBStream::iid.toTUID()))
    {
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// ----------------------------------------------------------------------------------

Block::Block(int32 frames, float fill)
{
    for (int c = 0; c < 2; ++c)
    {
        in[c].assign(static_cast<size_t>(frames), fill);
        out[c].assign(static_cast<size_t>(frames), fill);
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
    componentInit = comp->initialize(context);
    comp->queryInterface(Vst::IAudioProcessor::iid.toTUID(), reinterpret_cast<void**>(&proc));
    comp->queryInterface(Vst::IEditController::iid.toTUID(), reinterpret_cast<void**>(&ctrl));
    if (ctrl != nullptr)
        controllerInit = ctrl->initialize(context);
}

Instance::~Instance()
{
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
    return r != kResultOk ? r : p;
}

void Instance::stop()
{
    proc->setProcessing(false);
    comp->setActive(false);
}

tresult Instance::process(Block& block, int32 frames)
{
    block.data.numSamples = frames;
    return proc->process(block.data);
}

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
    terminated = true;
    if (ctrl != nullptr)
        ctrl->terminate();
    if (comp != nullptr)
        comp->terminate();
}

// ----------------------------------------------------------------------------------

static const char kBegin[] = "__dpf_state_begin__";
static const char kEnd[] = "__dpf_state_end__";

std::string chunkFor(const std::string& id)
{
    std::string chunk;
    chunk.append(kBegin).push_back('\0');
    chunk.append("device").push_back('\0');
    chunk.append(id).push_back('\0');
    chunk.append(kEnd).push_back('\0');
    chunk.push_back('\xFE');
    chunk.push_back('\0');
    return chunk;
}

bool parseChunk(const std::string& chunk, std::string& id)
{
    const std::string head = chunkFor("").substr(0, 27);
    const std::string tail = chunkFor("").substr(27);
    if (chunk.size() < head.size() + tail.size() || chunk.compare(0, head.size(), head) != 0
        || chunk.compare(chunk.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    id = chunk.substr(head.size(), chunk.size() - head.size() - tail.size());
    const bool separators = id.find('\0') != std::string::npos || id.find('\xFF') != std::string::npos;
    return !separators && (id.empty() || id[0] != '\xFE');
}

} // namespace lz3host

// The host's side of the VST3 contract, as small as the checks need: the host
// application object, byte streams for the state chunk, and one plug-in instance
// driven through the component, processor and controller interfaces.
#pragma once

#include "device_chunk.h"
#include "memory_stream.h"
#include "text_format.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <string>
#include <vector>

namespace lz3host {

using namespace Steinberg;

class Check;

// The factory of the module under test, set up by main before any check runs.
IPluginFactory* factory();
void setFactory(IPluginFactory* f);

// One host application object for the whole process, as hosts have. It makes the
// messages that plug-ins send between their parts, unless told not to.
class HostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName(Vst::String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    int32 references = 1;
    bool makesMessages = true;
    int messagesMade = 0;
};
HostApplication* hostApplication();

// The buffers of one process call: two stereo buses whose samples start at `fill`,
// so that untouched samples are told apart from written silence.
struct Block
{
    explicit Block(int32 frames, float fill = 0.25f);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool outputsSilent(int32 frames) const;
    float peak(int32 frames) const;

    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    Vst::AudioBusBuffers inBus, outBus;
    Vst::ProcessData data;
};

// One plug-in instance, made by the factory and initialised as hosts do: the
// component first, then its controller, both given the host application.
class Instance
{
public:
    explicit Instance(FUnknown* context = hostApplication());
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // True when every interface came and both initialize calls answered kResultOk.
    bool usable() const;
    // What went wrong, for a user; empty when usable.
    std::string failure() const;
    // As usable, recording why not in `check` (defined by the harness, tests/module).
    bool ready(Check& check) const;

    tresult setup(double rate, int32 maxBlock, int32 sampleSize = Vst::kSample32);
    tresult arrangeStereo();
    tresult start();              // setActive(true), then setProcessing(true)
    void stop();                  // setProcessing(false), then setActive(false)
    tresult process(Block& block, int32 frames);
    std::string state(tresult* result = nullptr);
    tresult load(const std::string& chunk);
    void terminate();

    Vst::IComponent* component() const { return comp; }
    Vst::IAudioProcessor* processor() const { return proc; }
    Vst::IEditController* controller() const { return ctrl; }

private:
    Vst::IComponent* comp = nullptr;
    Vst::IAudioProcessor* proc = nullptr;
    Vst::IEditController* ctrl = nullptr;
    tresult created = kResultFalse, componentInit = kResultFalse, controllerInit = kResultFalse;
    bool terminated = false;
};

// The class ids that the module announces, as the bytes a host stores.
extern const TUID kPluginClass;
extern const TUID kControllerClass;

// The form createInstance takes ids in.
inline FIDString fid(const TUID id) { return reinterpret_cast<FIDString>(id); }

// Compares interface ids byte for byte.
bool sameId(const TUID a, const TUID b);

// The object's `Interface`, as a new reference, or null.
template <typename Interface>
Interface* query(FUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid.toTUID(), &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(found);
}

} // namespace lz3host

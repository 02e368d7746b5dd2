// The host's side of the VST3 contract, as small as the checks need: the host
// application object, byte streams for the state chunk, and one plug-in instance
// driven through the component, processor and controller interfaces.
#pragma once

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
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

// One host application object for the whole process, as hosts have.
class HostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName(Vst::String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    int32 references = 1;
};
HostApplication* hostApplication();

// A stream over bytes in memory that can misbehave the ways hosts' streams do.
class MemoryStream : public IBStream
{
public:
    explicit MemoryStream(std::string bytes = std::string()) : data(std::move(bytes)) {}
    virtual ~MemoryStream() = default;

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    // Behaviour.
    int32 limit = 0;              // at most this many bytes per read or write; 0: all asked for
    int64 failAt = -1;            // a call that would reach past this offset fails with failCode
    tresult failCode = kOutOfMemory;
    bool writeNothing = false;    // writes report success with 0 bytes written
    bool overstate = false;       // reports 1000 bytes more than it moved

    // What the plug-in did with it.
    std::string data;
    int64 position = 0;
    int reads = 0;
    int writes = 0;
    int32 largestRequest = 0;
    int32 references = 1;
};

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

// The chunk that the plug-in writes for a selected device id (empty: none selected).
std::string chunkFor(const std::string& id);

// Splits a chunk written by the plug-in into its selected device id; false when the
// bytes are not exactly the one-state chunk with a value that can be read back.
bool parseChunk(const std::string& chunk, std::string& id);

} // namespace lz3host

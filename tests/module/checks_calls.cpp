// The answers the plug-in gives to calls that hosts get wrong: processing setups it
// cannot use, calls before initialize and after terminate, a second initialize, and
// the factory used after the module's exit. Also what the component lets go of at
// terminate.
#include "groups.h"
#include "host.h"

#include <cmath>
#include <limits>

namespace lz3host {
namespace {

using namespace Steinberg::Vst;

// A component made by the factory but not initialised, with its processor beside it.
struct Bare
{
    Bare()
    {
        factory()->createInstance(fid(kPluginClass), fid(IComponent::iid.toTUID()), reinterpret_cast<void**>(&comp));
        if (comp != nullptr)
            comp->queryInterface(IAudioProcessor::iid.toTUID(), reinterpret_cast<void**>(&proc));
    }
    ~Bare()
    {
        if (proc != nullptr)
            proc->release();
        if (comp != nullptr)
            comp->release();
    }
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    IComponent* comp = nullptr;
    IAudioProcessor* proc = nullptr;
};

void refusedSetups(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; double rate; int32 maxBlock; };
    const Case cases[] = {
        {"block size 0", 48000, 0},
        {"block size -1", 48000, -1},
        {"rate 0", 0, 512},
        {"rate -0", -0.0, 512},
        {"rate -48000", -48000, 512},
        {"rate NaN", std::nan(""), 512},
        {"rate infinite", inf, 512},
        {"rate -infinite", -inf, 512},
    };
    c.expectResult(plugin.setup(44100, 64), kResultOk, "setupProcessing(44100, 64)");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");
    for (const Case& k : cases)
    {
        c.expectResult(plugin.setup(k.rate, k.maxBlock), kInvalidArgument, std::string("setupProcessing, ") + k.what);
        // The refused setup changed nothing: blocks of the last good maximum still play.
        Block block(64);
        c.expectResult(plugin.process(block, 64), kResultOk, std::string("process after refusing ") + k.what);
        c.expect(block.outputsSilent(64), std::string("output after refusing ") + k.what + " is not silent");
    }
    plugin.stop();
}

// The calls that need the plug-in answer kNotInitialized without it; those that only
// describe or switch buses work all the same.
void expectCallsWithoutPlugin(Check& c, IComponent* comp, IAudioProcessor* proc, const std::string& when)
{
    Block block(64);
    MemoryStream out, in(chunkFor("some-device"));
    ProcessSetup setup = {kRealtime, kSample32, 64, 48000};
    SpeakerArrangement stereo = SpeakerArr::kStereo, stereoOut = SpeakerArr::kStereo;
    BusInfo info = {};
    struct Case { const char* call; tresult got; tresult want; };
    const Case cases[] = {
        {"setActive(true)", comp->setActive(true), kNotInitialized},
        {"setActive(false)", comp->setActive(false), kNotInitialized},
        {"getState", comp->getState(&out), kNotInitialized},
        {"setState", comp->setState(&in), kNotInitialized},
        {"setupProcessing", proc->setupProcessing(setup), kNotInitialized},
        {"setProcessing(true)", proc->setProcessing(true), kNotInitialized},
        {"process", proc->process(block.data), kNotInitialized},
        {"setProcessing(false)", proc->setProcessing(false), kNotInitialized},
        {"getBusInfo", comp->getBusInfo(kAudio, kOutput, 0, info), kResultOk},
        {"activateBus", comp->activateBus(kAudio, kOutput, 0, true), kResultOk},
        {"setBusArrangements", proc->setBusArrangements(&stereo, 1, &stereoOut, 1), kResultOk},
        {"terminate", comp->terminate(), kResultOk},
    };
    for (const Case& k : cases)
        c.expectResult(k.got, k.want, std::string(k.call) + " " + when);
    c.expectEqual(static_cast<long long>(out.data.size()), 0, "bytes written by getState " + when);
    c.expectEqual(in.reads, 0, "reads made by setState " + when);
    c.expect(block.out[0][0] == 0.25f && block.out[1][0] == 0.25f, "process wrote to the outputs " + when);
}

void callsWithoutPlugin(Check& c)
{
    {
        Bare bare;
        if (!c.expect(bare.comp != nullptr && bare.proc != nullptr, "no component or processor"))
            return;
        expectCallsWithoutPlugin(c, bare.comp, bare.proc, "before initialize");
    }
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");
    plugin.terminate();
    expectCallsWithoutPlugin(c, plugin.component(), plugin.processor(), "after terminate");

    // The same component initialised again is a working instance.
    c.expectResult(plugin.component()->initialize(hostApplication()), kResultOk, "initialize after terminate");
    c.expectResult(plugin.load(chunkFor("device-b")), kResultOk, "setState after the new initialize");
    Block block(256);
    c.expectResult(plugin.process(block, 256), kResultOk, "process after the new initialize");
    c.expect(block.outputsSilent(256), "output after the new initialize is not silent");
    c.expectEqual(plugin.state(), chunkFor("device-b"), "chunk after the new initialize");
    c.expectResult(plugin.component()->terminate(), kResultOk, "terminate again");
}

// A second initialize is refused and leaves the instance as it was.
void secondInitialize(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.load(chunkFor("device-a")), kResultOk, "setState");
    c.expectResult(plugin.component()->initialize(hostApplication()), kInvalidArgument, "second initialize");
    c.expectEqual(plugin.state(), chunkFor("device-a"), "chunk after the second initialize");
}

// The host application object is the host's until terminate: the component and the
// controller let go of it there, although the host still holds them.
void hostApplicationAtTerminate(Check& c)
{
    struct Order { const char* what; bool controllerFirst; };
    for (const Order& order : {Order{"controller first", true}, Order{"component first", false}})
    {
        const int32 before = hostApplication()->references;
        Instance plugin;
        if (!plugin.ready(c))
            return;
        c.expect(hostApplication()->references > before, std::string(order.what) + ": no reference taken at initialize");
        if (order.controllerFirst)
            plugin.controller()->terminate();
        plugin.component()->terminate();
        if (!order.controllerFirst)
            plugin.controller()->terminate();
        c.expectEqual(hostApplication()->references, before,
                      std::string(order.what) + ": references held on the host application after terminate");
    }
}

// After the module's exit a host may still ask the factory; it answers as before.
void factoryAfterExit(Check& c)
{
    if (!c.expect(loadedModule().exit(), "the module's exit point answered false"))
        return;
    PFactoryInfo info = {};
    c.expectResult(factory()->getFactoryInfo(&info), kResultOk, "getFactoryInfo after the exit");
    c.expectEqual(info.vendor, "Vantrel", "vendor after the exit");
    PClassInfo cls = {};
    c.expectResult(factory()->getClassInfo(0, &cls), kResultOk, "getClassInfo after the exit");
    c.expectEqual(cls.name, "Orbask Selvora LZ-3 Input", "class name after the exit");
    c.expect(loadedModule().enter(), "the module's entry point answered false after the exit");
    Instance plugin;
    plugin.ready(c);
}

const CheckCase kChecks[] = {
    {"refused setups", refusedSetups},
    {"calls without a plug-in", callsWithoutPlugin},
    {"second initialize", secondInitialize},
    {"host application released at terminate", hostApplicationAtTerminate},
    {"factory after the module's exit", factoryAfterExit},
};

} // namespace

int runCallChecks()
{
    return runGroup("calls", kChecks);
}

} // namespace lz3host

// Which hooks of the plug-in each sequence of host calls leads to, the values a later
// instance starts with, which buffer the plug-in plays into as buses are switched,
// and the module's dummy instance: the kit in process, driving the probe plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "held_call.h"
#include "kit_host.h"
#include "probe_plugin.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "vst3_common.hpp"
#include "wait.h"

// The module's C entry points, called directly by the tests in place of a host that would load the
// module and look them up.
extern "C" bool ModuleEntry(void*);
extern "C" bool ModuleExit();
extern "C" Steinberg::IPluginFactory* GetPluginFactory();

namespace DISTRHO {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Step = std::function<void(KitHost&)>;
using lz3test::waitFor;

// Like the other step makers below, this calls nothing yet: it returns a closure over copies of
// its arguments, and the expectation runs when the case loop hands it a host. The arguments go
// into the failure message because a case may hold several steps of the same kind.
Step setup(double rate, int32 block)
{
    return [=](KitHost& h) { EXPECT_EQ(h.setup(rate, block), kResultOk) << "setupProcessing " << rate << " " << block; };
}
// The answer has to be kInvalidArgument in particular; any other failure code counts as wrong too.
Step refusedSetup(double rate, int32 block)
{
    return [=](KitHost& h) { EXPECT_EQ(h.setup(rate, block), kInvalidArgument) << "setupProcessing " << rate << " " << block; };
}
Step active(bool on)
{
    return [=](KitHost& h) { EXPECT_EQ(h.setActive(on), kResultOk) << "setActive " << on; };
}
Step processing(bool on)
{
    return [=](KitHost& h) { EXPECT_EQ(h.setProcessing(on), kResultOk) << "setProcessing " << on; };
}
Step process(int32 frames)
{
    return [=](KitHost& h) { EXPECT_EQ(h.process(frames), kResultOk) << "process " << frames; };
}
Step load(const char* value)
{
    return [=](KitHost& h) { EXPECT_EQ(h.load(value), kResultOk) << "setState " << value; };
}
const Step terminate = [](KitHost& h) { EXPECT_EQ(h.terminate(), kResultOk); };

// One row of the table: the steps run in order on one fresh host, and both log texts must match
// exactly, so a surplus hook fails the case just as a lacking one does.
struct CallCase {
    const char* name;
    std::vector<Step> calls;  // after initialize
    const char* hooks;        // of the instance, from its making to its end
    const char* next;         // how a component initialised afterwards is made
};

TEST(HostCalls, HooksAndNextInstanceValues)
{
    // NaN compares false with everything, so a check such as rate <= 0 would let it through; it
    // needs a case of its own beside zero, negative and infinite rates.
    const double nan = std::nan("");
    // process on a thread of its own, held inside activate while the steps go on.
    HeldCall held;
    // Written by the held thread before it enters process and read only after held.release() has
    // joined that thread, so a plain variable is enough.
    std::thread::id audioThread;
    // The instance is still inactive when this step runs, so process has to activate it first, and
    // that is how the call comes to be inside the activate hook. start returns only once it is
    // there, which fixes the order against the steps that follow.
    const Step processHeldInActivate = [&held, &audioThread](KitHost& h) {
        EXPECT_TRUE(held.start(h, Hook::activate, [&audioThread](KitHost& k) {
            audioThread = std::this_thread::get_id();
            return k.process(16);
        }));
    };
    // The held call leaves last out of a plug-in that terminate left to it: the plug-in
    // goes, but not on the audio thread.
    const Step release = [&held, &audioThread](KitHost&) {
        // The join comes first, which makes the answer final. The destruction happens on some
        // other thread and may still be under way then, hence the polling for alive to reach 0
        // before destroyedOn is read.
        held.release();
        EXPECT_EQ(held.answer(), kResultOk);
        EXPECT_TRUE(waitFor([] { return probeWorld().alive.load() == 0; })) << "the plug-in was never destroyed";
        EXPECT_NE(probeWorld().destroyedOn.load(), audioThread) << "the plug-in was destroyed on the audio thread";
    };
    // terminate gives up waiting for a call that stays inside, and leaves the plug-in to it.
    const Step terminateWhileHeld = [](KitHost& h) {
        // held still being true after terminate has returned proves that it gave up rather than
        // waited, and alive being 1 that the plug-in outlives it.
        EXPECT_EQ(h.terminate(), kResultOk);
        EXPECT_TRUE(probeWorld().held.load()) << "terminate waited for the held hook";
        EXPECT_EQ(probeWorld().alive.load(), 1) << "terminate destroyed the plug-in that a call is inside";
    };
    // terminate waits for a call that leaves soon, and destroys the plug-in itself.
    const Step terminateWhileReleased = [&held](KitHost& h) {
        // The 50 ms give terminate time to begin and find the call still inside, so that it has
        // something to wait for.
        std::thread releaser([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            probeWorld().hold = Hook::none;
        });
        // No polling here: alive must be 0 as soon as terminate returns, since this time the
        // destruction is its own work. Only afterwards are the releaser and the held thread
        // joined.
        EXPECT_EQ(h.terminate(), kResultOk);
        EXPECT_EQ(probeWorld().alive.load(), 0) << "terminate did not destroy the plug-in once the call left";
        releaser.join();
        held.release();
    };
    // In the logs, "made" is followed by block size and rate; 1024 and 44100 are what an instance
    // gets when nothing is remembered. In the first case setup(44100, 512) changes only the block
    // size, so one hook follows; setup(48000, 256) changes both while active, so both hooks sit
    // between deactivate and activate, and the next instance is made with 256 and 48000.
    // Destroying an active plug-in logs no deactivate. A call held in activate logs no run,
    // because the host has switched off by the time it leaves. setState logs the value's length: 8
    // for "device-a".
    const CallCase cases[] = {
        {"setupProcessing while active, new rate and block size",
         {setup(44100, 512), active(true), setup(48000, 256), terminate},
         "made 1024 44100, bufferSizeChanged 512, activate, deactivate, sampleRateChanged 48000, "
         "bufferSizeChanged 256, activate, destroyed",
         "made 256 48000"},
        {"setupProcessing while active, same values",
         {active(true), setup(44100, 1024), terminate},
         "made 1024 44100, activate, deactivate, activate, destroyed", "made 1024 44100"},
        {"setupProcessing while inactive",
         {setup(96000, 64), setup(96000, 64), terminate},
         "made 1024 44100, sampleRateChanged 96000, bufferSizeChanged 64, destroyed", "made 64 96000"},
        {"refused setups change nothing",
         {refusedSetup(48000, 0), refusedSetup(48000, -1), refusedSetup(0, 256), refusedSetup(-48000, 256),
          refusedSetup(nan, 256), refusedSetup(INFINITY, 256), terminate},
         "made 1024 44100, destroyed", "made 1024 44100"},
        {"process on an inactive instance",
         {process(64), process(32), terminate},
         "made 1024 44100, activate, run 64, run 32, destroyed", "made 1024 44100"},
        {"process after the host switched off",
         {active(true), process(8), active(false), process(8), processing(true), process(8), terminate},
         "made 1024 44100, activate, run 8, deactivate, activate, run 8, destroyed", "made 1024 44100"},
        {"the host's switch off wins over the activation by process",
         {process(8), active(false), process(8), terminate},
         "made 1024 44100, activate, run 8, deactivate, destroyed", "made 1024 44100"},
        {"terminate while another thread stays inside activate",
         {processHeldInActivate, active(false), terminateWhileHeld, release},
         "made 1024 44100, activate, deactivate, destroyed", "made 1024 44100"},
        {"terminate while another thread leaves activate",
         {processHeldInActivate, processing(false), active(false), terminateWhileReleased},
         "made 1024 44100, activate, deactivate, destroyed", "made 1024 44100"},
        {"a 0-frame block", {active(true), process(0), terminate}, "made 1024 44100, activate, destroyed",
         "made 1024 44100"},
        {"a block beyond the largest the kit runs at once is run in slices",
         {setup(44100, 64), process(static_cast<int32>(kMaxScratchFrames) + 476), terminate},
         "made 1024 44100, bufferSizeChanged 64, activate, run 65536, run 476, destroyed", "made 64 44100"},
        {"setActive twice",
         {active(true), active(true), active(false), active(false), terminate},
         "made 1024 44100, activate, deactivate, destroyed", "made 1024 44100"},
        {"setProcessing on and off",
         {processing(true), processing(false), terminate},
         "made 1024 44100, activate, deactivate, destroyed", "made 1024 44100"},
        {"setProcessing inside setActive",
         {active(true), processing(true), process(16), processing(false), active(false), terminate},
         "made 1024 44100, activate, run 16, deactivate, destroyed", "made 1024 44100"},
        {"terminate while active",
         {active(true), process(8), terminate}, "made 1024 44100, activate, run 8, destroyed", "made 1024 44100"},
        {"setState", {load("device-a"), load(""), terminate}, "made 1024 44100, setState 8, setState 0, destroyed",
         "made 1024 44100"},
    };
    for (const CallCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Values set up by one case carry over to instances made later, so without this the first
        // "made" entry would depend on the case before.
        forgetNextInstanceValues();
        ProbeWorld& world = probeWorld();
        world.log.clear();
        {
            // The inner scope ends the host before the log is compared, so whatever its end causes
            // is part of the expected text.
            KitHost host;
            ASSERT_EQ(host.initialize(), kResultOk);
            for (const Step& call : k.calls)
                call(host);
        }
        EXPECT_EQ(world.log.text(), k.hooks);
        // Cleared so that the text compared next holds nothing but the making of the second
        // instance.
        world.log.clear();
        {
            KitHost later;
            ASSERT_EQ(later.initialize(), kResultOk);
            // Read while the second instance is still alive, or its end would be in the log as
            // well.
            EXPECT_EQ(world.log.text(), k.next);
        }
        // The second host gets no terminate call, so this also checks that the end of its scope
        // destroys the plug-in.
        EXPECT_EQ(world.alive.load(), 0);
    }
}

// Which buffer the plug-in plays into: the host's while the output bus is on, the
// scratch buffer while it is off, and then the host's buffers get silence. Both buses
// are on again for the plug-in of a new initialize.
TEST(HostCalls, OutputBusSwitching)
{
    // Gives both directions the same arrangement, and a null pointer for a direction with no
    // buses. The two locals are there because the call takes pointers to arrangements that are not
    // const.
    auto arrange = [](int32 ins, int32 outs, SpeakerArrangement arrangement) {
        return [=](KitHost& h) {
            SpeakerArrangement in = arrangement, out = arrangement;
            return h.proc->setBusArrangements(ins > 0 ? &in : nullptr, ins, outs > 0 ? &out : nullptr, outs);
        };
    };
    auto bus = [](BusDirection dir, bool on) {
        return [=](KitHost& h) { return h.comp->activateBus(kAudio, dir, 0, on); };
    };
    // The answer of terminate is dropped; only that of the new initialize is compared.
    auto reinitialize = [](KitHost& h) {
        h.terminate();
        return h.initialize();
    };
    // output is the content expected in the host's output after processing: kProbeMark when the
    // plug-in played into the host's buffers, 0 when they were silenced.
    struct Case {
        const char* name;
        std::function<tresult(KitHost&)> act;
        tresult answer;
        float output;
    };
    // The order matters, since all cases act on one host and each starts from the state the last
    // one left. The stereo arrangement switches the output back on after the case before switched
    // it off. The refused mono arrangement follows one without an output, so its 0 shows that a
    // refusal leaves the buses as they were. Each reinitialize comes after a case that left the
    // output off, so its mark shows that the switch was not kept.
    const Case cases[] = {
        {"both buses on", [](KitHost&) { return kResultOk; }, kResultOk, kProbeMark},
        {"output bus off", bus(kOutput, false), kResultOk, 0.0f},
        {"stereo arrangement", arrange(1, 1, SpeakerArr::kStereo), kResultOk, kProbeMark},
        {"no output arrangement", arrange(1, 0, SpeakerArr::kStereo), kResultOk, 0.0f},
        {"mono arrangement is refused", arrange(1, 1, SpeakerArr::kMono), kInternalError, 0.0f},
        {"output bus on", bus(kOutput, true), kResultOk, kProbeMark},
        {"input bus off", bus(kInput, false), kResultOk, kProbeMark},
        {"no arrangement at all", arrange(0, 0, SpeakerArr::kStereo), kResultOk, 0.0f},
        {"terminate and initialize", reinitialize, kResultOk, kProbeMark},
        {"output bus off before terminate", bus(kOutput, false), kResultOk, 0.0f},
        {"initialized again", reinitialize, kResultOk, kProbeMark},
    };
    KitHost host;
    ASSERT_EQ(host.initialize(), kResultOk);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.act(host), k.answer);
        // Processing has to succeed whatever the buses are, also after a refused arrangement; the
        // checks below are meaningless without it.
        ASSERT_EQ(host.process(64), kResultOk);
        EXPECT_EQ(host.outputContent(), k.output);
        for (const std::vector<float>& channel : host.in)
            EXPECT_EQ(channel, std::vector<float>(64, kUntouched)) << "the host's inputs were written";
    }
}

// A plug-in that terminate left to a call still inside it is destroyed off the audio
// thread once that call leaves; the module's exit waits for that destruction, but not
// for ever.
TEST(HostCalls, ModuleExitFinishesTheDestructionsLeftOver)
{
    // aliveAfterExit tells the two outcomes apart: 0 when the exit saw the destruction through, 1
    // when it stopped waiting.
    struct Case {
        const char* name;
        bool destructorReturns;  // soon after the module's exit began
        int aliveAfterExit;
    };
    const Case cases[] = {
        {"the destructor returns", true, 0},
        {"the destructor does not return", false, 1},
    };
    ProbeWorld& w = probeWorld();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        forgetNextInstanceValues();
        w.hold = Hook::none;
        KitHost host;
        ASSERT_EQ(host.initialize(), kResultOk);
        // Declared after the host so that it is destroyed first: if an assertion ends the test
        // early, its destructor joins the thread while the host that the thread uses still exists.
        HeldCall held;
        std::thread::id audioThread;
        ASSERT_TRUE(held.start(host, Hook::activate, [&audioThread](KitHost& h) {
            audioThread = std::this_thread::get_id();
            return h.process(16);
        }));
        EXPECT_EQ(host.terminate(), kResultOk);
        ASSERT_EQ(w.alive.load(), 1) << "terminate destroyed the plug-in that a call is inside";

        // The held call leaves, and the destructor that follows waits.
        const int holds = w.holds.load();
        // The count of holds is taken before this store, or a quick destructor could be counted
        // already. One store both frees activate and arms the destructor's hook; going through
        // Hook::none in between could let the destructor pass unheld.
        w.hold = Hook::destroyed;
        // The count is used rather than the held flag, which the hold in activate has already set.
        ASSERT_TRUE(waitFor([&] { return w.holds.load() == holds + 1; })) << "the plug-in was never destroyed";
        std::thread letGo;
        if (k.destructorReturns)
            letGo = std::thread([] {
                // Delayed so that ModuleExit is already waiting when the destructor is let go.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                probeWorld().hold = Hook::none;
            });
        EXPECT_TRUE(ModuleExit());
        // ModuleExit answers true either way, so only the count shows whether the destruction
        // finished.
        EXPECT_EQ(w.alive.load(), k.aliveAfterExit);
        if (letGo.joinable())
            letGo.join();

        // In the second case the destructor is still held here; this lets it finish, and the wait
        // for alive to reach 0 below keeps the plug-in from reaching into the next case or past
        // the test.
        w.hold = Hook::none;
        held.release();
        EXPECT_EQ(held.answer(), kResultOk);
        EXPECT_TRUE(waitFor([&] { return w.alive.load() == 0; }));
        EXPECT_NE(w.destroyedOn.load(), audioThread) << "the plug-in was destroyed on the audio thread";
    }
}

// The dummy instance lives from the module's entry to its exit; a factory asked after
// the exit answers without making one again.
TEST(HostCalls, DummyInstanceOnlyBetweenEntryAndExit)
{
    ProbeWorld& world = probeWorld();
    IPluginFactory* factory = GetPluginFactory();
    void* found = nullptr;
    // The second interface comes with a reference of its own, which is why both pointers are
    // released at the end.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2_iid, &found), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(found);

    // The second round shows that an entry after an exit makes the dummy anew, and that the
    // factory obtained before the first entry still works.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ModuleEntry(nullptr));
        EXPECT_EQ(world.alive.load(), 1);
        ASSERT_TRUE(ModuleExit());
        EXPECT_EQ(world.alive.load(), 0);

        // With no instance alive, the vendor and version can only come from values kept outside
        // the dummy; the alive check below makes sure that asking did not create one.
        PClassInfo2 info{};
        EXPECT_EQ(factory2->getClassInfo2(0, &info), kResultOk);
        EXPECT_STREQ(info.vendor, "Probe maker");
        EXPECT_STREQ(info.version, "1.2.3");
        PFactoryInfo factoryInfo{};
        EXPECT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
        EXPECT_STREQ(factoryInfo.vendor, "Probe maker");
        EXPECT_EQ(world.alive.load(), 0) << "the factory made a dummy instance after the module's exit";

        void* component = nullptr;
        // Creating a component must work after the exit too. It is released without ever being
        // initialised.
        EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(pluginClassId),
                                          reinterpret_cast<FIDString>(IComponent_iid), &component),
                  kResultOk);
        if (component != nullptr)
            static_cast<IComponent*>(component)->release();
    }
    factory2->release();
    factory->release();
}

}  // namespace
}  // namespace DISTRHO

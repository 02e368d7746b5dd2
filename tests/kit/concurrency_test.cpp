// Host calls from two threads at once, as hosts make them: process on the audio thread
// against activation and state calls on the main thread, and two threads asking a new
// component for its processor and controller. Run under ThreadSanitizer too, where the
// probe's plain `active` flag also shows whether the hooks are ordered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "held_call.h"
#include "kit_host.h"
#include "probe_plugin.h"
#include "wait.h"

namespace DISTRHO {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using lz3test::waitFor;

// activate and deactivate, in the order they ran: they must alternate, starting with
// activate. Returns the first place where they do not, or -1.
int firstOutOfTurn(const std::vector<HookEvent>& events)
{
    Hook expected = Hook::activate;
    int index = 0;
    for (const HookEvent& e : events) {
        if (e.hook != Hook::activate && e.hook != Hook::deactivate)
            continue;
        if (e.hook != expected)
            return index;
        expected = expected == Hook::activate ? Hook::deactivate : Hook::activate;
        ++index;
    }
    return -1;
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        forgetNextInstanceValues();
        ProbeWorld& w = probeWorld();
        w.log.clear();
        w.overlaps = 0;
        w.hold = Hook::none;
        w.held = false;
        w.hookYields = 0;
        w.logRuns = true;
        ASSERT_EQ(host.initialize(), kResultOk);
    }

    void TearDown() override
    {
        probeWorld().hold = Hook::none;
        probeWorld().logRuns = true;
    }

    KitHost host;
};

// One host call held inside a hook on another thread while this thread makes a second
// call. The second call must return while the hook is still held, must not be lost, and
// the hooks must not overlap. Once the host has switched the plug-in itself, its last
// switch wins over process; a setup made meanwhile still switches the plug-in off and
// on around the new values, so the reader starts a new stream.
TEST_F(Concurrency, CallInsideAnotherThreadsHook)
{
    using Call = HeldCall::Call;
    const Call process16 = [](KitHost& h) { return h.process(16); };
    const Call switchOn = [](KitHost& h) { return h.setActive(true); };
    const Call switchOff = [](KitHost& h) { return h.setActive(false); };
    const Call stopProcessing = [](KitHost& h) { return h.setProcessing(false); };
    const Call loadState = [](KitHost& h) { return h.load("device-a"); };
    const Call newSetup = [](KitHost& h) { return h.setup(48000, 256); };
    struct Case {
        const char* name;
        bool activeFirst;
        Hook held;
        Call heldCall;   // on its own thread, held inside `held`
        Call innerCall;  // on this thread meanwhile
        const char* hooks;
        bool activeAfter;
        float output;    // what the process call left in the outputs; -1 when none was made
    };
    const Case cases[] = {
        {"switched off during the audio thread's activate", false, Hook::activate, process16, switchOff,
         "activate, deactivate", false, 0.0f},
        {"processing stopped during the audio thread's activate", false, Hook::activate, process16,
         stopProcessing, "activate, deactivate", false, 0.0f},
        {"state loaded during the audio thread's activate", false, Hook::activate, process16, loadState,
         "activate, setState 8, run 16", true, kProbeMark},
        {"set up during the audio thread's activate", false, Hook::activate, process16, newSetup,
         "activate, deactivate, sampleRateChanged 48000, bufferSizeChanged 256, activate, run 16", true, kProbeMark},
        {"set up during the main thread's activate", false, Hook::activate, switchOn, newSetup,
         "activate, deactivate, sampleRateChanged 48000, bufferSizeChanged 256, activate", true, -1.0f},
        {"processed during the main thread's deactivate", true, Hook::deactivate, switchOff, process16,
         "deactivate", false, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        forgetNextInstanceValues();
        KitHost fresh;
        ASSERT_EQ(fresh.initialize(), kResultOk);
        ProbeWorld& w = probeWorld();
        if (k.activeFirst) {
            ASSERT_EQ(fresh.setActive(true), kResultOk);
        }
        w.log.clear();
        HeldCall other;
        ASSERT_TRUE(other.start(fresh, k.held, k.heldCall));
        EXPECT_EQ(k.innerCall(fresh), kResultOk);
        EXPECT_TRUE(w.held.load()) << "the call waited for the other thread's hook";
        other.release();

        EXPECT_EQ(other.answer(), kResultOk);
        EXPECT_EQ(w.log.text(), k.hooks);
        EXPECT_EQ(w.overlaps.load(), 0);
        EXPECT_EQ(w.active, k.activeAfter);
        EXPECT_EQ(fresh.outputContent(), k.output);
    }
}

// Process without pause against a random stream of activation, setup and state calls.
// The hooks never overlap and always alternate, and once both threads are done the
// plug-in follows each later request exactly.
TEST_F(Concurrency, ProcessAgainstActivationAndStateCalls)
{
    ProbeWorld& w = probeWorld();
    w.logRuns = false;
    w.hookYields = 20;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            host.process(32);
    });

    std::mt19937 random(20240611u);
    for (int i = 0; i < 20000; ++i) {
        switch (random() % 6) {
        case 0: host.setActive(true); break;
        case 1: host.setActive(false); break;
        case 2: host.setProcessing(true); break;
        case 3: host.setProcessing(false); break;
        case 4: host.load(random() % 2 == 0 ? "device-a" : "device-b"); break;
        case 5: host.setup(random() % 2 == 0 ? 44100 : 48000, static_cast<int32>(32u << (random() % 12))); break;
        }
    }
    stop = true;
    audio.join();

    EXPECT_EQ(w.overlaps.load(), 0);
    EXPECT_EQ(firstOutOfTurn(w.log.events()), -1) << w.log.text().substr(0, 2000);
    const bool last = w.active;
    EXPECT_EQ(host.setProcessing(!last), kResultOk);
    EXPECT_EQ(w.active, !last) << "the kit's view of the activation and the plug-in's differ";
    EXPECT_EQ(host.setActive(last), kResultOk);
    EXPECT_EQ(w.active, last);
    EXPECT_EQ(firstOutOfTurn(w.log.events()), -1);
}

// Setups with ever larger blocks, up to beyond the largest the kit takes, while process
// runs without pause with the output bus off: the plug-in plays into the scratch buffer
// all along, and that buffer is never replaced under a block in flight (the sanitizer
// trees also see the use after free or the race of one that is).
TEST_F(Concurrency, ProcessAgainstGrowingSetups)
{
    ProbeWorld& w = probeWorld();
    w.logRuns = false;
    w.lastOutput = nullptr;
    ASSERT_EQ(host.comp->activateBus(kAudio, kOutput, 0, false), kResultOk);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::vector<const float*> buffers;  // each buffer the plug-in played into, as it changed
    std::thread audio([&] {
        while (!stop.load()) {
            host.process(512);
            const float* const played = w.lastOutput.load();
            if (played != nullptr && (buffers.empty() || buffers.back() != played))
                buffers.push_back(played);
            ++blocks;
        }
    });

    for (int32 block = 1024 + 128; block <= 2 * static_cast<int32>(kMaxScratchFrames); block += 128) {
        EXPECT_EQ(host.setup(48000, block), kResultOk) << block;
        // A block or two between setups, so that each buffer would be played into.
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();

    EXPECT_EQ(buffers.size(), 1u) << "the scratch buffer moved while the plug-in played";
    EXPECT_EQ(host.outputContent(), 0.0f);
}

// Two threads ask a new component for its processor and controller at the same moment:
// both get the same object, which lives as long as the references say.
TEST(ComponentObjects, MadeOnceWhenAskedFromTwoThreads)
{
    for (int round = 0; round < 300; ++round) {
        IComponent* const comp = createComponent(nullptr);
        std::atomic<int> ready{0};
        void* processors[2] = {};
        void* controllers[2] = {};
        auto ask = [&](int i) {
            ++ready;
            while (ready.load() < 2) {
            }
            comp->queryInterface(IAudioProcessor_iid, &processors[i]);
            comp->queryInterface(IEditController_iid, &controllers[i]);
        };
        std::thread other(ask, 1);
        ask(0);
        other.join();

        ASSERT_NE(processors[0], nullptr);
        ASSERT_NE(controllers[0], nullptr);
        ASSERT_EQ(processors[0], processors[1]) << "round " << round;
        ASSERT_EQ(controllers[0], controllers[1]) << "round " << round;
        // The component's reference and the two handed out.
        auto* processor = static_cast<IAudioProcessor*>(processors[0]);
        auto* controller = static_cast<IEditController*>(controllers[0]);
        EXPECT_EQ(processor->addRef(), 4u);
        EXPECT_EQ(controller->addRef(), 4u);
        for (int i = 0; i < 3; ++i) {
            processor->release();
            controller->release();
        }
        comp->release();
    }
}

}  // namespace
}  // namespace DISTRHO

// Activation and teardown as careless hosts do them: doubled calls, terminate while
// active, objects released in every order, instances side by side.
#include "groups.h"
#include "host.h"

#include "pluginterfaces/gui/iplugview.h"

#include <algorithm>
#include <memory>

namespace lz3host {
namespace {

using namespace Steinberg::Vst;

// Repeats each activation call and expects kResultOk from the repeat too, then runs a block to
// show that the doubled calls left the plug-in working. The second half does the same with the
// calls that switch it off, and activates once more, so a plug-in that counted its activations
// instead of holding a state would be caught out.
void doubledActivation(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(48000, 256), kResultOk, "setupProcessing");
    c.expectResult(plugin.component()->setActive(true), kResultOk, "setActive(true)");
    c.expectResult(plugin.component()->setActive(true), kResultOk, "setActive(true) again");
    c.expectResult(plugin.processor()->setProcessing(true), kResultOk, "setProcessing(true)");
    c.expectResult(plugin.processor()->setProcessing(true), kResultOk, "setProcessing(true) again");
    Block block(256);
    c.expectResult(plugin.process(block, 256), kResultOk, "process");
    c.expect(block.outputsSilent(256), "output is not silent");
    c.expectResult(plugin.processor()->setProcessing(false), kResultOk, "setProcessing(false)");
    c.expectResult(plugin.processor()->setProcessing(false), kResultOk, "setProcessing(false) again");
    c.expectResult(plugin.component()->setActive(false), kResultOk, "setActive(false)");
    c.expectResult(plugin.component()->setActive(false), kResultOk, "setActive(false) again");
    // One call has to be enough after two deactivations. setProcessing(true) is not repeated here,
    // so the next block is processed with activation alone.
    c.expectResult(plugin.component()->setActive(true), kResultOk, "setActive(true) after the pair");
    // A new block instead of the old one: a block starts with 0.25 in its outputs, while the old
    // one already holds silence and would pass even if process wrote nothing.
    Block again(256);
    c.expectResult(plugin.process(again, 256), kResultOk, "process after reactivation");
    c.expect(again.outputsSilent(256), "output after reactivation is not silent");
    c.expectResult(plugin.component()->setActive(false), kResultOk, "setActive(false) at the end");
}

// Terminated while active (and processing): the plug-in is gone at once, the host's
// application object is let go, and the component initialised again starts afresh.
void terminateWhileActive(Check& c)
{
    // The first pass terminates after setActive(true) alone, the second after setProcessing(true)
    // and a processed block as well.
    for (bool processing : {false, true})
    {
        const std::string at = processing ? "while processing: " : "while active: ";
        // Taken before the Instance exists, so that whatever it and the plug-in add to the count
        // has to be gone again at the comparison below.
        const int32 before = hostApplication()->references;
        Instance plugin;
        if (!plugin.ready(c))
            return;
        c.expectResult(plugin.load(chunkFor("device-a")), kResultOk, at + "setState");
        c.expectResult(plugin.setup(44100, 512), kResultOk, at + "setupProcessing");
        c.expectResult(plugin.component()->setActive(true), kResultOk, at + "setActive(true)");
        if (processing)
        {
            c.expectResult(plugin.processor()->setProcessing(true), kResultOk, at + "setProcessing(true)");
            Block block(512);
            c.expectResult(plugin.process(block, 512), kResultOk, at + "process");
        }
        // Neither setProcessing(false) nor setActive(false) comes first; leaving them out is the
        // point of this case.
        plugin.terminate();
        // The component object still exists here, so its references must go in terminate itself
        // and not wait for the last release.
        c.expectEqual(hostApplication()->references, before, at + "references held on the host application");
        Block refused(512);
        c.expectResult(plugin.process(refused, 512), kNotInitialized, at + "process after terminate");
        c.expectResult(plugin.component()->setActive(false), kNotInitialized, at + "setActive(false) after terminate");

        // The same component object is initialised a second time, directly and not through
        // Instance, which is why the matching terminate at the end of the loop is called directly
        // too.
        c.expectResult(plugin.component()->initialize(hostApplication()), kResultOk, at + "initialize again");
        // The state loaded for device-a must not come through terminate and initialize into the
        // new plug-in.
        c.expectEqual(plugin.state(), chunkFor(""), at + "chunk of the new plug-in");
        Block fresh(512);
        // Neither setupProcessing nor setActive has been called since the second initialize, yet
        // the block must be accepted and silenced.
        c.expectResult(plugin.process(fresh, 512), kResultOk, at + "process of the new plug-in");
        c.expect(fresh.outputsSilent(512), at + "the new plug-in's first block is not silent");
        c.expectResult(plugin.component()->terminate(), kResultOk, at + "terminate of the new plug-in");
    }
}

// The component, its processor and controller (and the editor view when the
// controller makes one) are separate references; any of them may go last.
void releaseOrders(Check& c)
{
    for (bool terminateFirst : {true, false})
    {
        // Starts sorted because std::next_permutation returns false only on wrapping back to
        // sorted order. From here it gives 4! = 24 orders, so both passes together make 48
        // components.
        std::vector<int> order = {0, 1, 2, 3};
        do
        {
            FUnknown* objects[4] = {};
            IComponent* comp = nullptr;
            tresult r = factory()->createInstance(fid(kPluginClass), fid(IComponent::iid.toTUID()),
                                                  reinterpret_cast<void**>(&comp));
            if (!c.expectResult(r, kResultOk, "createInstance") || comp == nullptr)
                return;
            c.expectResult(comp->initialize(hostApplication()), kResultOk, "initialize");
            IAudioProcessor* proc = nullptr;
            IEditController* ctrl = nullptr;
            // A successful queryInterface adds a reference of its own, so comp, proc and ctrl each
            // need exactly one release, even if they lead to the same object.
            comp->queryInterface(IAudioProcessor::iid.toTUID(), reinterpret_cast<void**>(&proc));
            comp->queryInterface(IEditController::iid.toTUID(), reinterpret_cast<void**>(&ctrl));
            if (ctrl != nullptr)
                c.expectResult(ctrl->initialize(hostApplication()), kResultOk, "controller initialize");
            // Without a view its slot stays null and is skipped on release; some of the 24
            // permutations then repeat the same effective order.
            IPlugView* view = ctrl != nullptr ? ctrl->createView(ViewType::kEditor) : nullptr;
            // The slots match the numbers in order: {3, 0, 2, 1} releases the view, the component,
            // the controller and last the processor.
            objects[0] = comp;
            objects[1] = proc;
            objects[2] = ctrl;
            objects[3] = view;
            if (proc != nullptr)
            {
                ProcessSetup setup = {kRealtime, kSample32, 256, 48000};
                c.expectResult(proc->setupProcessing(setup), kResultOk, "setupProcessing");
                c.expectResult(comp->setActive(true), kResultOk, "setActive(true)");
                Block block(256);
                c.expectResult(proc->process(block.data), kResultOk, "process");
                c.expect(block.outputsSilent(256), "output is not silent");
                c.expectResult(comp->setActive(false), kResultOk, "setActive(false)");
            }
            // In the second pass nothing is terminated, so the releases alone must let go of the
            // host application. In the first, the controller is terminated before the component,
            // with the view still referenced.
            if (terminateFirst)
            {
                if (ctrl != nullptr)
                    ctrl->terminate();
                comp->terminate();
            }
            for (int i : order)
                if (objects[i] != nullptr)
                    objects[i]->release();
        } while (std::next_permutation(order.begin(), order.end()));
    }
    // Compared once, after both passes: a reference left behind by any of the orders stays in the
    // count and shows up here as more than 1.
    c.expectEqual(hostApplication()->references, 1, "references held on the host application afterwards");
}

// Instances share the module; each keeps its own selection and activity while
// others come and go.
void instancesSideBySide(Check& c)
{
    // The Instance sits behind a unique_ptr, so growing the vector or erasing from it moves
    // pointers and never the Instance itself.
    struct Running { std::unique_ptr<Instance> plugin; std::string id; int32 frames; };
    std::vector<Running> running;
    for (int i = 0; i < 8; ++i)
    {
        // Block sizes run 64, 128, 256, 512 and then repeat, while the rate below differs for each
        // instance: i = 5 gets 128 frames at 44600 Hz. Settings shared between instances by
        // mistake would therefore clash.
        running.push_back({std::unique_ptr<Instance>(new Instance), "device-" + std::to_string(i), 64 << (i % 4)});
        Instance& plugin = *running.back().plugin;
        if (!plugin.ready(c))
            return;
        c.expectResult(plugin.load(chunkFor(running.back().id)), kResultOk, "setState");
        c.expectResult(plugin.setup(44100 + 100 * i, running.back().frames), kResultOk, "setupProcessing");
        c.expectResult(plugin.start(), kResultOk, "start");
    }
    for (int round = 0; round < 3; ++round)
    {
        for (Running& r : running)
        {
            Block block(r.frames);
            c.expectResult(r.plugin->process(block, r.frames), kResultOk, "process of " + r.id);
            c.expect(block.outputsSilent(r.frames), r.id + " is not silent");
        }
        // Removes index 0, then 2, then 4 of the shrinking list, which takes out device-0,
        // device-3 and device-6. The survivors on both sides of a gap must go on working; after
        // the last removal only their state is checked.
        running.erase(running.begin() + round * 2);
    }
    for (Running& r : running)
    {
        const std::string chunk = r.plugin->state();
        std::string id;
        // Compares the id in the chunk with the one loaded at the start, so a selection
        // overwritten by a neighbour, or lost when a neighbour was destroyed, is found.
        c.expect(parseChunk(chunk, id) && id == r.id, r.id + " wrote " + printable(chunk));
    }
}

const CheckCase kChecks[] = {
    {"doubled activation", doubledActivation},
    {"terminate while active", terminateWhileActive},
    {"release orders", releaseOrders},
    {"instances side by side", instancesSideBySide},
};

} // namespace

int runLifecycleChecks()
{
    return runGroup("lifecycle", kChecks);
}

} // namespace lz3host

// Processing without a device: the outputs carry silence, whatever the host gets
// wrong about the order of calls, the buffers or the block size.
#include "groups.h"
#include "host.h"

namespace lz3host {
namespace {

using namespace Steinberg::Vst;

// Runs 200 blocks of 512 frames, 102400 frames or a little over two seconds at 48 kHz, so that
// sound creeping in only after a while is noticed too.
void silenceWithoutDevice(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(48000, 512), kResultOk, "setupProcessing");
    c.expectResult(plugin.arrangeStereo(), kResultOk, "setBusArrangements(stereo)");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");
    for (int i = 0; i < 200; ++i)
    {
        // A new block each time, because a block starts with 0.25 in its outputs; one used again
        // would still hold the silence of the round before.
        Block block(512);
        const tresult r = plugin.process(block, 512);
        // Ends at the first bad block, since a lasting fault would otherwise be reported up to 200
        // times.
        if (!c.expectResult(r, kResultOk, format("process, block %d", i)))
            return;
        if (!c.expect(block.outputsSilent(512), format("block %d is not silent: peak %g", i, block.peak(512))))
            return;
    }
    plugin.stop();
}

// A host that processes before it set anything up gets silence at the kit's
// first-instance block size.
void processFirst(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    // There is neither a setup nor a start before these calls. The sizes go up and then down to a
    // single frame, so silence that was right for one length only would not pass.
    for (int32 frames : {256, 1024, 1})
    {
        Block block(frames);
        c.expectResult(plugin.process(block, frames), kResultOk, format("process of %d frames before setupProcessing", frames));
        c.expect(block.outputsSilent(frames), format("%d frames before setupProcessing are not silent", frames));
    }
}

// Blocks longer than the maximum given in setupProcessing: the scratch buffer for
// missing channels holds only the maximum, so the plug-in runs such a block in slices
// and fills all of it. 65536 frames is also the scratch buffer's own limit; 100000 runs
// past it.
void longerThanMaximum(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(44100, 64), kResultOk, "setupProcessing(44100, 64)");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");
    // 65 is the smallest length over the maximum, a full slice and one frame. With slices of 64,
    // 4096 and 65536 divide evenly, while 100000 makes 1562 full slices and a rest of 32 frames.
    for (int32 frames : {65, 4096, 65536, 100000})
    {
        Block full(frames);
        c.expectResult(plugin.process(full, frames), kResultOk, format("process of %d frames (maximum 64)", frames));
        c.expect(full.outputsSilent(frames), format("%d frames (maximum 64) are not all silence", frames));

        // No buses at all: every channel is the scratch buffer.
        Block none(frames);
        // Only the result is checked for this block: its own output buffers are detached from the
        // call, so they say nothing about what the plug-in did.
        none.data.numInputs = 0;
        none.data.numOutputs = 0;
        none.data.inputs = nullptr;
        none.data.outputs = nullptr;
        c.expectResult(plugin.process(none, frames), kResultOk, format("process of %d frames without buses", frames));

        // Output supplied, input missing.
        Block half(frames);
        // Input comes from the scratch buffer while output goes to the host's memory. Silence over
        // the full length shows that each slice wrote to its own part of the output and not over
        // the first one again.
        half.data.numInputs = 0;
        half.data.inputs = nullptr;
        c.expectResult(plugin.process(half, frames), kResultOk, format("process of %d frames without inputs", frames));
        c.expect(half.outputsSilent(frames), format("%d frames without inputs are not all silence", frames));
    }
    // An ordinary block at the maximum shows that the long ones left nothing behind that upsets
    // normal processing.
    Block after(64);
    c.expectResult(plugin.process(after, 64), kResultOk, "process of 64 frames afterwards");
    c.expect(after.outputsSilent(64), "64 frames afterwards are not silent");
    plugin.stop();
}

// Buffers that hosts leave out or point nowhere: every such block is processed, and
// every output channel the host does supply gets silence.
void missingBuffers(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(48000, 256), kResultOk, "setupProcessing(48000, 256)");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");

    // Describes one way to spoil a sound block. damage is a plain function pointer, so the lambdas
    // in the table cannot capture anything. The two flags say which output channels the plug-in
    // can still reach afterwards and so has to silence.
    struct Case
    {
        const char* what;
        void (*damage)(Block&);
        bool leftSupplied, rightSupplied;
    };
    // Counts and pointers are damaged separately, as a count of 1 with a null array is a different
    // mistake from a count of 0. Damage to the input leaves both outputs supplied; with one output
    // channel only the left remains.
    const Case cases[] = {
        {"no buses", [](Block& b) { b.data.numInputs = b.data.numOutputs = 0; b.data.inputs = b.data.outputs = nullptr; }, false, false},
        {"zero outputs", [](Block& b) { b.data.numOutputs = 0; b.data.outputs = nullptr; }, false, false},
        {"zero inputs", [](Block& b) { b.data.numInputs = 0; b.data.inputs = nullptr; }, true, true},
        {"output count 1, bus array null", [](Block& b) { b.data.outputs = nullptr; }, false, false},
        {"input count 1, bus array null", [](Block& b) { b.data.inputs = nullptr; }, true, true},
        {"output channel array null", [](Block& b) { b.outBus.channelBuffers32 = nullptr; }, false, false},
        {"input channel array null", [](Block& b) { b.inBus.channelBuffers32 = nullptr; }, true, true},
        {"right output channel null", [](Block& b) { b.outPointers[1] = nullptr; }, true, false},
        {"left output channel null", [](Block& b) { b.outPointers[0] = nullptr; }, false, true},
        {"output bus with one channel", [](Block& b) { b.outBus.numChannels = 1; }, true, false},
        {"output bus with no channel", [](Block& b) { b.outBus.numChannels = 0; }, false, false},
        {"input bus with one channel", [](Block& b) { b.inBus.numChannels = 1; }, true, true},
    };
    for (const Case& k : cases)
    {
        // The damage is never undone, so each case needs a block of its own.
        Block block(256);
        k.damage(block);
        c.expectResult(plugin.process(block, 256), kResultOk, std::string("process, ") + k.what);
        for (int ch = 0; ch < 2; ++ch)
        {
            const bool supplied = ch == 0 ? k.leftSupplied : k.rightSupplied;
            bool silent = true;
            // Reads the block's own memory channel by channel, since one channel may have to be
            // silent while the other was withheld.
            for (float s : block.out[ch])
                silent = silent && s == 0.0f;
            // A withheld channel is not judged; the plug-in had no way to reach it, so it may
            // still hold its starting values.
            if (supplied)
                c.expect(silent, format("%s: supplied output channel %d was not set to silence", k.what, ch));
        }
    }

    // A block without frames may carry no buffers at all.
    Block empty(1);
    empty.data.numInputs = empty.data.numOutputs = 0;
    empty.data.inputs = empty.data.outputs = nullptr;
    c.expectResult(plugin.process(empty, 0), kResultOk, "process of 0 frames without buffers");
    Block zero(16);
    c.expectResult(plugin.process(zero, 0), kResultOk, "process of 0 frames");
    // The outputs must still hold the 0.25 they started with: a block of no frames gives no leave
    // to write even one sample.
    c.expect(zero.out[0][0] == 0.25f && zero.out[1][0] == 0.25f, "process of 0 frames wrote to the outputs");

    Block afterwards(256);
    c.expectResult(plugin.process(afterwards, 256), kResultOk, "process afterwards");
    c.expect(afterwards.outputsSilent(256), "process afterwards is not silent");
    plugin.stop();
}

// Offers 64-bit samples twice, first in setupProcessing and then in a single block, and after each
// refusal checks that 32-bit work goes on as usual.
void samples64(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(48000, 256, kSample64), kInvalidArgument, "setupProcessing with 64-bit samples");
    c.expectResult(plugin.setup(48000, 256), kResultOk, "setupProcessing with 32-bit samples afterwards");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");

    std::vector<double> in[2], out[2];
    double* inPointers[2];
    double* outPointers[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        // The outputs start at 0.25 and not at zero, so that even silence written into them would
        // be noticed.
        in[ch].assign(256, 0.25);
        out[ch].assign(256, 0.25);
        inPointers[ch] = in[ch].data();
        outPointers[ch] = out[ch].data();
    }
    Block block(256);
    // In the VST 3 interface the 32-bit and 64-bit channel pointers share a union, so these lines
    // replace the block's float pointers. Only symbolicSampleSize then tells the plug-in what the
    // memory holds.
    block.inBus.channelBuffers64 = inPointers;
    block.outBus.channelBuffers64 = outPointers;
    // The setup agreed on 32-bit samples, so this block contradicts it; process has to look at the
    // block's own sample size to refuse it.
    block.data.symbolicSampleSize = kSample64;
    c.expectResult(plugin.process(block, 256), kInvalidArgument, "process with 64-bit samples");
    bool untouched = true;
    for (int ch = 0; ch < 2; ++ch)
        for (double s : out[ch])
            untouched = untouched && s == 0.25;
    c.expect(untouched, "process with 64-bit samples wrote into the 64-bit outputs");

    Block normal(256);
    c.expectResult(plugin.process(normal, 256), kResultOk, "process with 32-bit samples afterwards");
    c.expect(normal.outputsSilent(256), "32-bit process afterwards is not silent");
    plugin.stop();
}

// setupProcessing while active deactivates and reactivates around the change; the
// new maximum block size must hold for the missing channels at once.
void setupWhileActive(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(44100, 128), kResultOk, "setupProcessing(44100, 128)");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");
    Block first(128);
    c.expectResult(plugin.process(first, 128), kResultOk, "process of 128 frames");

    struct Step { double rate; int32 maxBlock; };
    // The maximum grows from 128 to 4096, shrinks to 32 and grows to 8192, with a new rate each
    // time. No stop or start comes in between, so the plug-in has to remain usable through each
    // change.
    for (const Step& s : {Step{96000, 4096}, Step{22050, 32}, Step{48000, 8192}})
    {
        c.expectResult(plugin.setup(s.rate, s.maxBlock), kResultOk,
                       format("setupProcessing(%g, %d) while active", s.rate, s.maxBlock));
        Block block(s.maxBlock);
        // Without inputs the missing channels come from the scratch buffer. The block is as long
        // as the new maximum, so a buffer still sized for the old one would show.
        block.data.numInputs = 0;
        block.data.inputs = nullptr;
        c.expectResult(plugin.process(block, s.maxBlock), kResultOk,
                       format("process of %d frames without inputs", s.maxBlock));
        c.expect(block.outputsSilent(s.maxBlock), format("%d frames after the change are not silent", s.maxBlock));
    }
    plugin.stop();
}

// checks_lifecycle.cpp has a table of the same name; the unnamed namespace keeps the two apart
// when both are linked into one program.
const CheckCase kChecks[] = {
    {"silence without a device", silenceWithoutDevice},
    {"process before setupProcessing", processFirst},
    {"blocks longer than the maximum", longerThanMaximum},
    {"missing and null buffers", missingBuffers},
    {"64-bit samples", samples64},
    {"setupProcessing while active", setupWhileActive},
};

} // namespace

int runProcessChecks()
{
    return runGroup("process", kChecks);
}

} // namespace lz3host

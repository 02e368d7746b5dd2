// With a virtual LZ-3 streaming a tone: the plug-in picks the device by itself once
// active, its output carries the tone at the host's rate, and the selection is what
// the chunk then holds. Also the create-to-terminate cycles that run under
// AddressSanitizer, with and without an LZ-3.
#include "diagnostics.h"
#include "groups.h"
#include "host.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace lz3host {
namespace {

using Clock = std::chrono::steady_clock;

const double kRate = 48000;
const int32 kFrames = 480;  // 10 ms per block

double toneHz = 0;          // the tone the virtual device plays; 0 when unknown
int cycleCount = 0;
bool cycleDevice = false;

// Plays the host's audio thread in real time, block after block, until `done`
// says so or the deadline passes; returns whether `done` was reached.
template <typename Done>
bool playUntil(Instance& plugin, Check& c, std::chrono::seconds deadline, Done done, int32 frames = kFrames,
               double rate = kRate)
{
    const Clock::time_point end = Clock::now() + deadline;
    Clock::time_point next = Clock::now();
    const auto period = std::chrono::microseconds(static_cast<long long>(frames * 1e6 / rate));
    while (Clock::now() < end)
    {
        Block block(frames);
        const tresult r = plugin.process(block, frames);
        if (!c.expectResult(r, kResultOk, "process"))
            return false;
        if (done(block))
            return true;
        next += period;
        std::this_thread::sleep_until(next);
    }
    return false;
}

// Zero crossings of the left channel, counted upwards, per second.
double frequency(const std::vector<float>& samples, double rate)
{
    int rising = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        rising += samples[i - 1] < 0.0f && samples[i] >= 0.0f ? 1 : 0;
    return rising * rate / static_cast<double>(samples.size());
}

void audioFromDevice(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(kRate, kFrames), kResultOk, "setupProcessing");
    c.expectResult(plugin.arrangeStereo(), kResultOk, "setBusArrangements(stereo)");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");

    // One second of uninterrupted sound, after which the recording is examined.
    std::vector<float> left;
    int blocks = 0, soundBlocks = 0;
    float peak = 0.0f;
    const bool heard = playUntil(plugin, c, std::chrono::seconds(30), [&](const Block& block) {
        ++blocks;
        if (block.outputsSilent(kFrames))
        {
            left.clear();
            return false;
        }
        ++soundBlocks;
        peak = std::max(peak, block.peak(kFrames));
        left.insert(left.end(), block.out[0].begin(), block.out[0].end());
        return left.size() >= static_cast<size_t>(kRate);
    });
    if (!c.expect(heard, format("no second of uninterrupted sound within 30 s (%d blocks, %d with sound)", blocks,
                                soundBlocks)))
        return;
    c.expect(peak > 0.01f && peak <= 1.0f, format("peak of the sound is %g", peak));
    if (toneHz > 0)
    {
        const double f = frequency(left, kRate);
        c.expect(std::fabs(f - toneHz) <= toneHz * 0.01,
                 format("the tone arrives at %.1f Hz, played at %.1f Hz", f, toneHz));
    }

    // The device was selected by the plug-in itself, and the chunk says which.
    tresult r;
    const std::string chunk = plugin.state(&r);
    std::string id;
    c.expectResult(r, kResultOk, "getState");
    if (c.expect(parseChunk(chunk, id) && !id.empty(), "getState wrote " + printable(chunk)))
        c.expect(chunk.compare(27, id.size(), id) == 0 && chunk.size() == 48 + id.size(),
                 "the id is not at offset 27 of " + printable(chunk));

    // The kit's diagnostics tell the same: the one device, selected and streaming, and a
    // reader that has played from a target.
    std::vector<Fact> facts;
    if (c.expectResult(readDiagnostics(plugin.component(), facts), kResultOk, "writeDiagnostics"))
    {
        c.expectEqual(factValue(facts, "device"), id, "the listed device");
        c.expect(factValue(facts, "name").find("Orbask Selvora LZ-3") != std::string::npos,
                 "the listed name is " + factValue(facts, "name"));
        c.expectEqual(factValue(facts, "selected"), id, "the selection in the diagnostics");
        c.expectEqual(factValue(facts, "status"), "Receiving USB audio", "the status in the diagnostics");
        c.expect(std::atol(factValue(facts, "restarts").c_str()) >= 1, "restarts " + factValue(facts, "restarts"));
        c.expect(std::atol(factValue(facts, "target").c_str()) >= 512, "target " + factValue(facts, "target"));
    }

    // Deactivation ends the stream generation: the next block is silent, then the
    // sound comes back.
    plugin.stop();
    c.expectResult(plugin.start(), kResultOk, "setActive(true) again");
    Block first(kFrames);
    c.expectResult(plugin.process(first, kFrames), kResultOk, "process after reactivation");
    c.expect(first.outputsSilent(kFrames), "the first block after reactivation is not silent");
    const bool back = playUntil(plugin, c, std::chrono::seconds(30),
                                [&](const Block& block) { return !block.outputsSilent(kFrames); });
    c.expect(back, "no sound within 30 s after reactivation");
    plugin.stop();
}

void cycles(Check& c)
{
    for (int i = 0; i < cycleCount && !c.failed(); ++i)
    {
        Instance plugin;
        if (!plugin.ready(c))
            return;
        const std::string at = format("cycle %d: ", i);
        c.expectResult(plugin.setup(44100, 256), kResultOk, at + "setupProcessing");
        c.expectResult(plugin.arrangeStereo(), kResultOk, at + "setBusArrangements(stereo)");
        c.expectResult(plugin.start(), kResultOk, at + "start");
        for (int b = 0; b < 4; ++b)
        {
            Block block(256);
            c.expectResult(plugin.process(block, 256), kResultOk, at + "process");
            if (b == 0 || !cycleDevice)
                c.expect(block.outputsSilent(256), at + format("block %d is not silent", b));
        }
        // Now and then, let the device reach the output before tearing down.
        if (cycleDevice && i % 100 == 99)
            c.expect(playUntil(plugin, c, std::chrono::seconds(30),
                               [](const Block& block) { return !block.outputsSilent(256); }, 256, 44100),
                     at + "no sound within 30 s");
        // Every other instance is terminated while it is still active.
        if (i % 2 == 0)
            plugin.stop();
    }
}

const CheckCase kChecks[] = {
    {"audio from the device", audioFromDevice},
};

} // namespace

int runDeviceChecks(double tone)
{
    toneHz = tone;
    return runGroup("device", kChecks);
}

int runCycles(int count, bool device)
{
    cycleCount = count;
    cycleDevice = device;
    const std::string name = format("%d cycles %s an LZ-3", count, device ? "with" : "without");
    const CheckCase cases[] = {{name.c_str(), cycles}};
    return runGroup("cycles", cases);
}

} // namespace lz3host

// lz3-check: loads the LZ3Input module as a VST3 host does, runs one instance in real
// time and reports what the plug-in saw and played. See usage() in options.cpp.
#include "audio_thread.h"
#include "bundle_search.h"
#include "channel_analysis.h"
#include "host.h"
#include "impulse_finder.h"
#include "impulse_latency.h"
#include "lz3_version.h"
#include "module.h"
#include "options.h"
#include "platform.h"
#include "plugin_facts.h"
#include "report.h"
#include "status_advice.h"
#include "timeline.h"
#include "wav_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace lz3check;
using Clock = std::chrono::steady_clock;

namespace {

// The process's exit codes. kNoModule covers more than a missing file: a module that does not
// load, refuses the set-up or answers no diagnostics ends with it too. kProblem is also what a
// finished run gives when its findings show a problem.
enum Exit
{
    kOk = 0,
    kProblem = 1,
    kBadArguments = 2,
    kNoModule = 3,
    kDeviceNotListed = 4,
};

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kFirstListWait = std::chrono::seconds(10);
constexpr auto kDeviceWait = std::chrono::seconds(3);
// A pass of the plug-in's device worker ends within 750 ms of the one before; the
// pass after activation is the one that selects and opens a lone device.
constexpr auto kPassAfterActivation = std::chrono::milliseconds(1200);
// Sound the queue can hold while the main thread is busy, for example with a slow disk, before
// blocks are dropped.
constexpr double kQueueSeconds = 4.0;
constexpr double kProgressFrom = 3.0;  // runs at least this long show progress
constexpr double kDeviceFramesPerMs = 44.1;  // the reader's fill is counted at the device rate

// Polls the plug-in's facts until `done` holds or the time is up; the last facts.
template <typename Done>
PluginFacts waitForFacts(lz3host::Instance& plugin, Clock::duration limit, Done done)
{
    // The facts are read once before the clock is looked at, so a condition that already holds
    // costs no wait. On a timeout the result may still not satisfy `done`, so callers test it
    // again.
    const Clock::time_point end = Clock::now() + limit;
    PluginFacts facts = readPluginFacts(plugin.component());
    while (!done(facts) && Clock::now() < end)
    {
        std::this_thread::sleep_for(kPoll);
        facts = readPluginFacts(plugin.component());
    }
    return facts;
}

// Copies the facts the report shows. It replaces the reader's figures as a whole, so averages of
// them must be stored after this call, not before.
void takeFacts(const PluginFacts& facts, Findings& findings)
{
    findings.devices = facts.devices;
    findings.selected = facts.selected;
    findings.status = facts.status;
    findings.reader = facts.reader;
}

// The common end of every path that got as far as started processing and has facts to report: it
// stops the plug-in, prints the report and settles the exit code. A problem given by the caller
// wins over one that findProblem would look for.
int finish(lz3host::Instance& plugin, Findings& findings, const Options& options, std::string problem, int code)
{
    // The state is taken while the plug-in is still running, before stop.
    findings.chunk = plugin.state();
    plugin.stop();
    if (problem.empty())
        problem = findProblem(findings, options);
    printFindings(stdout, findings, options, problem);
    // Only success is downgraded: kDeviceNotListed, for example, keeps its own code although a
    // problem text comes with it.
    if (code == kOk && !problem.empty())
        code = kProblem;
    return code;
}

void progress(double done, double total, const PluginFacts& facts, const ChannelAnalysis& left,
              const ChannelAnalysis& right, bool terminal)
{
    // On a terminal the line is redrawn in place: the carriage return goes back to its start, and
    // the escape sequence clears what a longer line left behind. Elsewhere each update is a line
    // of its own. It goes to stderr, so stdout holds just the report.
    std::fprintf(stderr,
                 "%slz3-check: %.0f of %.0f s, status \"%s\", gaps %zu, discontinuities %zu, underruns %u, skips %u, "
                 "target %u, fill %u%s",
                 terminal ? "\r" : "", done, total, facts.status.c_str(), left.gapCount() + right.gapCount(),
                 left.discontinuityCount() + right.discontinuityCount(), facts.reader.underruns, facts.reader.skips,
                 facts.reader.target, facts.reader.fill, terminal ? "\033[K" : "\n");
    std::fflush(stderr);
}

// The breaks after the settling time, and the readings around them, into FILE.
void writeRunTimeline(const Options& options, TimelineBuilder& timeline, const ChannelReport& left,
                      const ChannelReport& right)
{
    // Becomes the earliest settled time of the channels with sound. If left sounds from 0.4 s and
    // right from 0.5 s, a settling time of 1 s gives 1.4 s; a break on the right at 1.45 s is
    // still left out, as that channel settles at 1.5 s. With no sound at all it stays at the end
    // of the run.
    double from = options.seconds;
    const std::pair<const char*, const ChannelReport*> channels[] = {{"left", &left}, {"right", &right}};
    for (const auto& [name, channel] : channels)
    {
        if (!channel->sound)
            continue;
        const double settled = channel->firstSound + options.settle;
        from = std::min(from, settled);
        for (const Gap& gap : channel->gaps)
            if (gap.at >= settled)
                timeline.addBreak(gap.at, gap.length, "gap", name);
        for (double at : channel->discontinuities)
            if (at >= settled)
                timeline.addBreak(at, 0.0, "discontinuity", name);
    }
    // A timeline that cannot be written is reported on stderr and the run goes on: nothing here
    // reaches the findings or the exit code.
    std::FILE* out = openForWriting(options.timeline);
    if (out == nullptr)
    {
        std::fprintf(stderr, "lz3-check: cannot write the timeline %s\n", options.timeline.c_str());
        return;
    }
    writeTimeline(out, timeline.finish(from, options.seconds));
    if (std::fclose(out) != 0)
        std::fprintf(stderr, "lz3-check: writing the timeline %s failed\n", options.timeline.c_str());
}

// Processes in real time on the audio thread while this thread analyses the blocks,
// writes the WAV file, samples the reader's fill and shows progress. With a timeline
// the reader is read at every turn (about every 5 ms), so that what it held just before
// any moment is known.
void runAudio(lz3host::Instance& plugin, const Options& options, WavWriter* wav, Findings& findings)
{
    const double rate = options.rate;
    // Rounded up to whole blocks, so the run is never shorter than asked: 10 s at 48000 Hz in
    // blocks of 512 is 937.5, so 938 blocks are processed.
    const uint64_t blocks = uint64_t(std::ceil(options.seconds * rate / options.block));
    // At 48000 Hz with blocks of 480 this gives 400 slots. The minimum matters for large blocks:
    // at 44100 Hz with 16384 frames, four seconds would be just 10.
    BlockQueue queue(std::max<size_t>(16, size_t(kQueueSeconds * rate / options.block)), options.block);
    ChannelAnalysis left(rate), right(rate);
    ImpulseFinder impulses(rate);
    const bool showProgress = !options.quiet && options.seconds >= kProgressFrom;
    const bool terminal = isTerminal(stderr);
    TimelineBuilder timeline(rate, options.block, impulseLogClock());
    const bool keepTimeline = !options.timeline.empty();

    // What the reader settled on: its fill and trim, read every 100 ms while the
    // device streams, averaged over the second half of the run.
    const double settledFrom = options.seconds / 2.0;
    double fillSum = 0.0, trimSum = 0.0;
    uint64_t settledCount = 0, samples = 0;
    PluginFacts facts;
    Clock::time_point nextPoll = Clock::now(), nextProgress = Clock::now() + std::chrono::seconds(1);
    {
        // Processing starts here and ends with this scope, whose end joins the thread. The queue
        // is declared outside it and so outlives the thread that writes to it, and what follows
        // the scope runs with no process call under way.
        AudioThread audio({{&plugin, &queue}}, rate, options.block, blocks);
        for (;;)
        {
            // Asked before the queue is emptied, not after. If it is true, every block has been
            // pushed and the loop below takes them all; asked afterwards, blocks pushed between
            // the two steps would be lost to the analysis.
            const bool finished = audio.finished();
            // The slot is given back only after the body has used it, because popped lets the
            // audio thread overwrite it.
            for (ProcessedBlock* b; (b = queue.readable()) != nullptr; queue.popped())
            {
                if (samples == 0)
                    findings.startClock = b->clock;
                // The timeline keeps every block's clock for the whole run: only when asked.
                if (keepTimeline)
                    timeline.block(b->clock);
                const float* l = b->block.out[0].data();
                const float* r = b->block.out[1].data();
                left.add(l, options.block);
                right.add(r, options.block);
                // Only the left channel is searched. The block's clock belongs to its first
                // sample, so sample 240 at 48000 Hz is placed 5,000,000 ns later.
                if (options.impulses)
                    for (uint32_t i = 0; i < options.block; ++i)
                        if (impulses.add(l[i]))
                            findings.impulses.push_back(
                                {double(samples + i) / rate, b->clock + int64_t(std::llround(i * 1e9 / rate))});
                // The write comes first in the condition, so it is made for every block. A failure
                // is noted once, and the audio run and its analysis carry on.
                if (wav != nullptr && !wav->write(l, r, options.block) && findings.wavError.empty())
                    findings.wavError = "writing " + options.wav + " failed (is the disk full?)";
                samples += options.block;
            }
            if (finished)
                break;
            const Clock::time_point now = Clock::now();
            if (keepTimeline)
            {
                const int64_t clock = monotonicNanos();
                facts = readPluginFacts(plugin.component());
                timeline.reading(clock, facts.reader.fill, facts.reader.target, facts.reader.trimPpm,
                                 facts.reader.underruns, facts.reader.skips);
            }
            // With a timeline the facts were read earlier in this same turn, so the poll uses
            // those instead of reading again.
            if (now >= nextPoll)
            {
                if (!keepTimeline)
                    facts = readPluginFacts(plugin.component());
                // The position by blocks processed, not by blocks analysed, so it matches the
                // facts just read even when the queue holds a backlog.
                const double at = double(audio.processed()) * options.block / rate;
                // Readings taken while no device streams, or before the reader has a target, say
                // nothing about the settled state and would pull the averages off.
                if (facts.status == kReceiving && facts.reader.target > 0 && at >= settledFrom)
                {
                    fillSum += facts.reader.fill;
                    trimSum += facts.reader.trimPpm;
                    ++settledCount;
                }
                // Counted from now, so a slow turn delays the next poll and does not cause a burst
                // of them. The progress time below moves by whole seconds instead, which keeps its
                // lines on an even beat.
                nextPoll = now + std::chrono::milliseconds(100);
            }
            if (showProgress && now >= nextProgress)
            {
                progress(double(audio.processed()) * options.block / rate, options.seconds, facts, left, right, terminal);
                nextProgress += std::chrono::seconds(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The loop ends only after finished() was true, so these counters have their final values.
        // They must be read inside the scope, while the thread object exists.
        findings.lateBlocks = audio.late();
        findings.droppedBlocks = audio.dropped();
        if (audio.failure() != Steinberg::kResultOk)
            findings.processError = "process answered " + std::to_string(audio.failure());
    }
    // Closing can fail even when each write succeeded, so it is checked too; an earlier write
    // error keeps its place.
    if (wav != nullptr && !wav->close() && findings.wavError.empty())
        findings.wavError = "writing " + options.wav + " failed (is the disk full?)";
    if (showProgress && terminal)
        std::fputc('\n', stderr);
    findings.audio = true;
    findings.left = left.report();
    findings.right = right.report();
    // One last reading gives the final devices, status and counters. The averages below then
    // overwrite two of the reader's fields, so this call has to stay ahead of them.
    takeFacts(readPluginFacts(plugin.component()), findings);
    if (keepTimeline)
    {
        // A closing reading, taken after the last block, so that breaks near the end have the
        // reader's final counters to be set against. The channel reports must be ready by now, as
        // the timeline takes its breaks from them.
        timeline.reading(monotonicNanos(), findings.reader.fill, findings.reader.target, 0.0,
                         findings.reader.underruns, findings.reader.skips);
        writeRunTimeline(options, timeline, findings.left, findings.right);
    }
    if (settledCount > 0)
    {
        // The fill is a count of frames: a mean of 1323 frames is 30 ms. If no reading qualified,
        // both fields keep what the last reading gave.
        findings.reader.bufferedMs = fillSum / double(settledCount) / kDeviceFramesPerMs;
        findings.reader.trimPpm = trimSum / double(settledCount);
    }
    // Read after the run: every impulse heard was sent, and logged, before it.
    if (!options.impulseLog.empty())
    {
        // If the log cannot be used, the list is dropped and the impulses keep their latency of
        // -1, which latencySummary leaves out.
        std::vector<int64_t> sent;
        std::string error;
        if (readImpulseLog(options.impulseLog, sent, error))
            matchImpulses(sent, findings.impulses);
        else
            std::fprintf(stderr, "lz3-check: %s: the latency by impulse is left out\n", error.c_str());
    }
}

// Takes one instance through its whole life: create, restore state, set up, start, wait for the
// device if one was asked for, then either list the devices or run the audio. The caller must have
// set the factory beforehand. Once start has been called, each way out stops the plug-in, directly
// or through finish.
int runInstance(const Options& options, const std::string& modulePath, WavWriter* wav)
{
    // Local to this function, so the instance is gone before main lets go of the factory and
    // leaves the module.
    lz3host::Instance plugin;
    if (!plugin.usable())
    {
        std::fprintf(stderr, "lz3-check: %s: %s\n", modulePath.c_str(), plugin.failure().c_str());
        return kNoModule;
    }
    Findings findings;
    findings.module = modulePath;

    // As a host restores a project: the state first, then the processing set-up.
    if (options.selectDevice && plugin.load(lz3host::chunkFor(options.device)) != Steinberg::kResultOk)
        std::fprintf(stderr, "lz3-check: the plug-in did not take the state that selects %s\n", options.device.c_str());
    const Steinberg::tresult setup = plugin.setup(options.rate, int32_t(options.block));
    if (setup != Steinberg::kResultOk || plugin.arrangeStereo() != Steinberg::kResultOk)
    {
        std::fprintf(stderr, "lz3-check: the plug-in refused %u Hz with blocks of %u frames, or stereo buses\n",
                     options.rate, options.block);
        return kNoModule;
    }
    plugin.start();

    // Stays empty when neither a list nor a device was asked for; such a run goes straight to the
    // audio, which reads its own facts.
    PluginFacts facts;
    if (options.list || options.selectDevice)
    {
        // A status that is no longer empty marks the first published device list. Without one in
        // time the run goes on after a message, and the device check or the report then settles
        // the outcome.
        facts = waitForFacts(plugin, kFirstListWait, [](const PluginFacts& f) { return !f.status.empty(); });
        if (!facts.read)
        {
            std::fprintf(stderr, "lz3-check: the module answers no diagnostics: is it an LZ3Input build?\n");
            plugin.stop();
            return kNoModule;
        }
        if (facts.status.empty())
            std::fprintf(stderr, "lz3-check: the plug-in published no device list within 10 s\n");
    }
    // The first list may lack a device that turns up a little later, so it gets another three
    // seconds, which end as soon as it is listed.
    if (options.selectDevice && !isListed(facts, options.device))
    {
        facts = waitForFacts(plugin, kDeviceWait, [&](const PluginFacts& f) { return isListed(f, options.device); });
        if (!isListed(facts, options.device))
        {
            // Puts the devices seen into the report that finish prints, which is the list the
            // message points to.
            takeFacts(facts, findings);
            std::fprintf(stderr,
                         "lz3-check: no device with the id %s is listed; the devices the plug-in sees are above "
                         "(lz3-check --list shows them)\n",
                         options.device.c_str());
            return finish(plugin, findings, options, "the device " + options.device + " is not listed",
                          kDeviceNotListed);
        }
    }
    // Listing plays no audio. It waits for the pass that may open a lone device, and returns early
    // once the plug-in is receiving, so that the status shown is that of the opened device. An
    // empty status is passed on as a problem, which makes finish return kProblem in place of kOk.
    if (options.list)
    {
        facts = waitForFacts(plugin, kPassAfterActivation, [](const PluginFacts& f) { return f.status == kReceiving; });
        takeFacts(facts, findings);
        return finish(plugin, findings, options,
                      facts.status.empty() ? "the plug-in published no device list within 10 s" : "", kOk);
    }
    runAudio(plugin, options, wav, findings);
    return finish(plugin, findings, options, "", kOk);
}

} // namespace

int main(int argc, char** argv)
{
    prepareStandardOutput();
    Options options;
    std::string error;
    if (!parseOptions(programArguments(argc, argv), options, error))
    {
        std::fprintf(stderr, "lz3-check: %s\n%slz3-check --help says more.\n", error.c_str(), usageLines());
        return kBadArguments;
    }
    if (options.help)
    {
        std::fputs(usage(), stdout);
        return kOk;
    }
    if (options.version)
    {
        std::puts("lz3-check " LZ3_VERSION_TEXT);
        return kOk;
    }

    // Opened before the module is looked for, so a path that cannot be written ends the program at
    // once and not after a full run.
    WavWriter wav;
    if (!options.wav.empty() && !wav.open(options.wav, options.rate, error))
    {
        std::fprintf(stderr, "lz3-check: cannot write the WAV file %s: %s; give a file in a folder you may write to\n",
                     options.wav.c_str(), error.c_str());
        return kProblem;
    }

    std::vector<std::string> tried;
    // A bundle given by the user is the one place looked at; the standard folders are no fallback
    // for it.
    const std::string path = options.bundle.empty() ? findModule(bundleFolders(), tried) : moduleAt(options.bundle, tried);
    if (path.empty())
    {
        std::fprintf(stderr, "lz3-check: no %s module found; looked for:\n", kBundleName);
        for (const std::string& place : tried)
            std::fprintf(stderr, "  %s\n", place.c_str());
        std::fprintf(stderr, "Install the bundle (see the README) or give its path with --bundle PATH.\n");
        return kNoModule;
    }

    lz3host::Module module;
    if (!module.load(path, error))
    {
        std::fprintf(stderr, "lz3-check: the module %s does not load: %s\n", path.c_str(), error.c_str());
        return kNoModule;
    }
    // A refused entry returns without calling exit; from here on, each way out calls exit to match
    // the successful enter.
    if (!module.enter())
    {
        std::fprintf(stderr, "lz3-check: the module %s refused its entry point\n", path.c_str());
        return kNoModule;
    }
    // The factory comes with a reference that belongs to this function, hence the release further
    // down.
    Steinberg::IPluginFactory* factory = module.getFactory();
    if (factory == nullptr)
    {
        module.exit();
        std::fprintf(stderr, "lz3-check: the module %s gives no plug-in factory\n", path.c_str());
        return kNoModule;
    }
    lz3host::setFactory(factory);
    // The order from here matters: runInstance has destroyed its instance by the time it returns,
    // then the shared factory pointer is cleared, the reference released, and the module left
    // last, because the factory's code lives in it.
    const int code = runInstance(options, path, options.wav.empty() ? nullptr : &wav);
    lz3host::setFactory(nullptr);
    factory->release();
    module.exit();
    return code;
}

// instances_host: a host that puts several instances of the plug-in on one LZ-3 in one
// process, as a user puts it on several tracks, and plays them all in real time: on one
// audio thread in turn (round-robin) or on an audio thread each. Each instance must play
// the tone whole; with --unplug-at the run prints "unplug: now" at that second, for the
// test to remove the device, and each instance must then fall silent and show the
// status given; at the end each terminate must return promptly.
//
//   instances_host BUNDLE COUNT round-robin|threads SECONDS TONE_HZ [--unplug-at S --gone STATUS]
//                  [--settle S] [--witness LOG]
//
// From S seconds after the sound begins (--settle, 0.25 unless given) no gap and no
// discontinuity is allowed, except one that a stall of the machine explains: with
// --witness, the log of stall_witness that ran beside the host (a processor that stood
// still up to half a second before the break, or just after it).
//
// Prints a line per instance and a FAIL line per broken rule; exits 0 when all held.
#include "audio_thread.h"
#include "channel_analysis.h"
#include "host.h"
#include "module.h"
#include "platform.h"
#include "plugin_facts.h"
#include "report.h"
#include "status_advice.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace lz3check;
using lz3host::format;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kQueueSeconds = 4.0;
constexpr auto kReceivingWait = std::chrono::seconds(20);
// The e2e tests' rule: from 0.25 s after the sound begins, no gap and no discontinuity.
constexpr double kSettle = 0.25;
// A stall drains the reader's buffer before the break shows: it may end up to this long
// before the break, or begin up to kStallAfter after it.
constexpr double kStallBefore = 0.5, kStallAfter = 0.1;
constexpr double kLeftDb = -6.02, kRightDb = -12.04, kLevelTolerance = 0.5;
// Hangs, not speed: a terminate that returns later than this did not return promptly.
constexpr double kTerminateLimit = 5.0;
// After the unplug the output ends in silence for at least this long.
constexpr double kSilenceAtEnd = 1.0;

struct Run
{
    std::string bundle;
    int count = 0;
    bool roundRobin = false;
    double seconds = 0.0;
    double tone = 0.0;
    double unplugAt = -1.0;  // audio seconds; below 0: no unplug
    std::string gone;
    double settle = kSettle;
    std::string witness;
};

// A processor that stood still: when it woke, on monotonicNanos' clock, and for how long.
struct Stall
{
    double end = 0.0;
    double seconds = 0.0;
};

struct Player
{
    explicit Player(uint32_t slots) : queue(slots, kBlock), left(kRate), right(kRate) {}
    lz3host::Instance plugin;
    BlockQueue queue;
    ChannelAnalysis left, right;
    int64_t firstClock = -1;  // monotonicNanos when its first block was processed
    std::string status;
    double terminateSeconds = 0.0;
};

int failures = 0;

void fail(const std::string& what)
{
    std::printf("FAIL %s\n", what.c_str());
    ++failures;
}

void fail(int instance, const std::string& what)
{
    fail(format("instance %d: ", instance) + what);
}

bool parse(int argc, char** argv, Run& run)
{
    const std::vector<std::string> args = programArguments(argc, argv);
    if (args.size() < 5 || args.size() % 2 == 0)
        return false;
    run.bundle = args[0];
    run.count = std::atoi(args[1].c_str());
    run.roundRobin = args[2] == "round-robin";
    run.seconds = std::atof(args[3].c_str());
    run.tone = std::atof(args[4].c_str());
    for (size_t i = 5; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--unplug-at")
            run.unplugAt = std::atof(args[i + 1].c_str());
        else if (args[i] == "--gone")
            run.gone = args[i + 1];
        else if (args[i] == "--settle")
            run.settle = std::atof(args[i + 1].c_str());
        else if (args[i] == "--witness")
            run.witness = args[i + 1];
        else
            return false;
    }
    return run.count > 0 && (run.roundRobin || args[2] == "threads") && run.seconds > 0.0 && run.tone > 0.0 &&
           (run.unplugAt < 0.0) == run.gone.empty() && run.settle >= 0.0;
}

// The witness's lines "stall MONOTONIC_NS MONOTONIC_RAW_NS LATE_NS CPU", on the clock
// monotonicNanos reads. A missing log holds no stall.
std::vector<Stall> readStalls(const std::string& path)
{
    std::vector<Stall> stalls;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        std::string kind;
        long long clocks[2] = {0, 0}, late = 0;
        if (fields >> kind >> clocks[0] >> clocks[1] >> late && kind == "stall")
            stalls.push_back({double(clocks[impulseLogClock()]) * 1e-9, double(late) * 1e-9});
    }
    return stalls;
}

bool allReceiving(std::vector<std::unique_ptr<Player>>& players)
{
    for (auto& p : players)
        if (readPluginFacts(p->plugin.component()).status != kReceiving)
            return false;
    return true;
}

// The breaks at the given times (audio seconds) from the settling time on, before
// `until`, less those a stall explains, each named. `origin` is the clock of the
// instance's first block, in seconds.
size_t unexplainedBreaks(const std::vector<double>& times, const char* what, double from, double until,
                         const std::vector<Stall>& stalls, double origin)
{
    size_t n = 0;
    for (double at : times)
    {
        if (at < from || at >= until)
            continue;
        const double clock = origin + at;
        const Stall* why = nullptr;
        for (const Stall& stall : stalls)
            if (stall.end >= clock - kStallBefore && stall.end - stall.seconds <= clock + kStallAfter)
                why = &stall;
        if (why == nullptr)
            ++n;
        else
            std::printf("  %s at %.3f s: the machine stood still for %.1f ms (until %.3f s)\n", what, at,
                        why->seconds * 1000.0, why->end - origin);
    }
    return n;
}

void judgeChannel(int i, const char* name, const ChannelReport& c, double db, const Run& run, double playedUntil,
                  const std::vector<Stall>& stalls, double origin)
{
    if (!c.sound)
    {
        fail(i, format("no sound on the %s", name));
        return;
    }
    if (std::fabs(c.frequency - run.tone) > run.tone * 0.003 + 0.5)
        fail(i, format("the %s plays %.1f Hz, not %.1f Hz", name, c.frequency, run.tone));
    if (std::fabs(c.level - db) > kLevelTolerance)
        fail(i, format("the %s's level is %.2f dBFS, not %.2f", name, c.level, db));
    const double from = c.firstSound + run.settle;
    std::vector<double> gapTimes;
    for (const Gap& gap : c.gaps)
        gapTimes.push_back(gap.at);
    const std::string gapName = format("gap on the %s", name), jumpName = format("discontinuity on the %s", name);
    const size_t gaps = unexplainedBreaks(gapTimes, gapName.c_str(), from, playedUntil, stalls, origin);
    if (gaps > 0)
        fail(i, format("%zu gaps on the %s", gaps, name));
    const size_t discontinuities =
        unexplainedBreaks(c.discontinuities, jumpName.c_str(), from, playedUntil, stalls, origin);
    if (discontinuities > 0)
        fail(i, format("%zu discontinuities on the %s", discontinuities, name));
    if (run.unplugAt < 0.0)
        return;
    // Silent from some time after the unplug to the end of the run.
    const bool silentAtEnd = !c.gaps.empty() && c.gaps.back().at >= run.unplugAt &&
                             c.gaps.back().at + c.gaps.back().length >= run.seconds - 0.05 &&
                             c.gaps.back().length >= kSilenceAtEnd;
    if (!silentAtEnd)
        fail(i, format("the %s is not silent for the last %.1f s after the unplug", name, kSilenceAtEnd));
}

} // namespace

int main(int argc, char** argv)
{
    prepareStandardOutput();
    Run run;
    if (!parse(argc, argv, run))
    {
        std::fprintf(stderr, "usage: instances_host BUNDLE COUNT round-robin|threads SECONDS TONE_HZ "
                             "[--unplug-at S --gone STATUS] [--settle S] [--witness LOG]\n");
        return 2;
    }
    lz3host::Module module;
    std::string error;
    const std::string path = lz3host::Module::modulePath(run.bundle);
    if (!module.load(path, error) || !module.enter())
    {
        std::printf("FAIL the module %s does not load: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    Steinberg::IPluginFactory* factory = module.getFactory();
    lz3host::setFactory(factory);

    const uint32_t slots = uint32_t(kQueueSeconds * kRate / kBlock);
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < run.count; ++i)
    {
        players.push_back(std::make_unique<Player>(slots));
        lz3host::Instance& plugin = players.back()->plugin;
        if (!plugin.usable() || plugin.setup(kRate, int32_t(kBlock)) != Steinberg::kResultOk ||
            plugin.arrangeStereo() != Steinberg::kResultOk || plugin.start() != Steinberg::kResultOk)
            fail(i, "the instance could not be made and started: " + plugin.failure());
    }

    const Clock::time_point started = Clock::now();
    while (!allReceiving(players) && Clock::now() - started < kReceivingWait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("instances: %d %s, receiving after %.2f s\n", run.count,
                run.roundRobin ? "on one audio thread" : "on an audio thread each",
                std::chrono::duration<double>(Clock::now() - started).count());
    if (!allReceiving(players))
        fail("not every instance receives within 20 s");

    const uint64_t blocks = uint64_t(std::ceil(run.seconds * kRate / kBlock));
    std::vector<std::unique_ptr<AudioThread>> threads;
    {
        std::vector<AudioStream> all;
        for (auto& p : players)
            all.push_back({&p->plugin, &p->queue});
        if (run.roundRobin)
            threads.push_back(std::make_unique<AudioThread>(all, kRate, kBlock, blocks));
        else
            for (const AudioStream& stream : all)
                threads.push_back(std::make_unique<AudioThread>(std::vector<AudioStream>{stream}, kRate, kBlock, blocks));
    }
    bool unplugAnnounced = false;
    for (bool finished = false; !finished;)
    {
        finished = true;
        for (auto& t : threads)
            finished = finished && t->finished();
        for (auto& p : players)
            for (ProcessedBlock* b; (b = p->queue.readable()) != nullptr; p->queue.popped())
            {
                if (p->firstClock < 0)
                    p->firstClock = b->clock;
                p->left.add(b->block.out[0].data(), kBlock);
                p->right.add(b->block.out[1].data(), kBlock);
            }
        const double played = double(threads.front()->processed()) * kBlock / kRate;
        if (run.unplugAt >= 0.0 && !unplugAnnounced && played >= run.unplugAt)
        {
            std::printf("unplug: now\n");
            std::fflush(stdout);
            unplugAnnounced = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    uint64_t late = 0, dropped = 0;
    for (auto& t : threads)
    {
        late += t->late();
        dropped += t->dropped();
        if (t->failure() != Steinberg::kResultOk)
            fail(format("process answered %d", int(t->failure())));
    }
    threads.clear();
    std::printf("host: late blocks %llu, blocks not analysed %llu\n", static_cast<unsigned long long>(late),
                static_cast<unsigned long long>(dropped));
    if (dropped > 0)
        fail("the analysis fell behind");

    const double playedUntil = run.unplugAt >= 0.0 ? run.unplugAt : run.seconds;
    const std::string wanted = run.unplugAt >= 0.0 ? run.gone : kReceiving;
    const std::vector<Stall> stalls = run.witness.empty() ? std::vector<Stall>{} : readStalls(run.witness);
    for (int i = 0; i < run.count; ++i)
    {
        Player& p = *players[size_t(i)];
        const PluginFacts facts = readPluginFacts(p.plugin.component());
        p.status = facts.status;
        const ChannelReport left = p.left.report(), right = p.right.report();
        std::printf("instance %d: status \"%s\", underruns %u, skips %u\n  left: %s\n  right: %s\n", i,
                    p.status.c_str(), facts.reader.underruns, facts.reader.skips, channelLine(left).c_str(),
                    channelLine(right).c_str());
        for (const Gap& gap : left.gaps)
            std::printf("  gap: left at %.3f s, %.1f ms\n", gap.at, gap.length * 1000.0);
        for (double at : left.discontinuities)
            std::printf("  discontinuity: left at %.3f s\n", at);
        const double origin = double(p.firstClock) * 1e-9;
        judgeChannel(i, "left", left, kLeftDb, run, playedUntil, stalls, origin);
        judgeChannel(i, "right", right, kRightDb, run, playedUntil, stalls, origin);
        if (p.status != wanted)
            fail(i, "the status at the end is \"" + p.status + "\", not \"" + wanted + "\"");
    }

    for (int i = 0; i < run.count; ++i)
    {
        Player& p = *players[size_t(i)];
        p.plugin.stop();
        const Clock::time_point before = Clock::now();
        p.plugin.terminate();
        p.terminateSeconds = std::chrono::duration<double>(Clock::now() - before).count();
        std::printf("instance %d: terminate %.1f ms\n", i, p.terminateSeconds * 1000.0);
        if (p.terminateSeconds > kTerminateLimit)
            fail(i, format("terminate took %.1f s", p.terminateSeconds));
    }
    players.clear();
    lz3host::setFactory(nullptr);
    factory->release();
    module.exit();
    std::printf("instances: %s\n", failures == 0 ? "all checks passed" : format("%d check(s) failed", failures).c_str());
    return failures == 0 ? 0 : 1;
}

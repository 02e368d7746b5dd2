// instances_host: a host that puts several instances of the plug-in on one LZ-3 in one
// process, as a user puts it on several tracks, and plays them all in real time: on one
// audio thread in turn (round-robin) or on an audio thread each. Each instance must play
// the tone whole; with --unplug-at the run prints "unplug: now" at that second, for the
// test to remove the device, and each instance must then fall silent and show the
// status given; at the end each terminate must return promptly.
//
//   instances_host BUNDLE COUNT round-robin|threads SECONDS TONE_HZ [--unplug-at S --gone STATUS]
//                  [--settle S] [--witness LOG --cpus LIST] [--breaks judged|counted]
//
// From S seconds after the sound begins (--settle, 0.25 unless given) no gap and no
// discontinuity is allowed. Each instance's breaks go to the break judge
// (tests/support/break_judge.h) with the log of stall_witness that ran beside the host
// and the processors the audio runs on (LIST): at most one break per instance may be
// the machine's, and only on evidence for that break. With --breaks counted the
// judge's verdict is shown but only a break the reader did not count as an underrun or
// a skip fails: a few seconds of eight streams starting on a busy machine is a figure
// (bench/instances_run.sh), not a test.
//
// Prints a line per instance and a FAIL line per broken rule; exits 0 when all held.
#include "audio_thread.h"
#include "break_judge.h"
#include "channel_analysis.h"
#include "host.h"
#include "module.h"
#include "platform.h"
#include "plugin_facts.h"
#include "report.h"
#include "status_advice.h"
#include "timeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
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
    std::string cpus;
    bool onlyUncounted = false;  // --breaks counted
};

struct Player
{
    explicit Player(uint32_t slots)
        : queue(slots, kBlock), left(kRate), right(kRate), timeline(kRate, kBlock, impulseLogClock())
    {
    }
    lz3host::Instance plugin;
    BlockQueue queue;
    ChannelAnalysis left, right;
    TimelineBuilder timeline;
    int64_t firstClock = -1;  // monotonicNanos when its first block was processed
    std::string status;
    double terminateSeconds = 0.0;
};

int failures = 0;
int inconclusive = 0;  // instances whose every break a stall of its own explains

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
        else if (args[i] == "--cpus")
            run.cpus = args[i + 1];
        else if (args[i] == "--breaks" && (args[i + 1] == "counted" || args[i + 1] == "judged"))
            run.onlyUncounted = args[i + 1] == "counted";
        else
            return false;
    }
    return run.count > 0 && (run.roundRobin || args[2] == "threads") && run.seconds > 0.0 && run.tone > 0.0 &&
           (run.unplugAt < 0.0) == run.gone.empty() && run.settle >= 0.0 && run.witness.empty() == run.cpus.empty();
}

bool allReceiving(std::vector<std::unique_ptr<Player>>& players)
{
    for (auto& p : players)
        if (readPluginFacts(p->plugin.component()).status != kReceiving)
            return false;
    return true;
}

// Checks the channel's sound and hands its breaks after settling to the timeline.
void judgeChannel(int i, const char* name, const ChannelReport& c, double db, const Run& run, double playedUntil,
                  TimelineBuilder& timeline)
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
    for (const Gap& gap : c.gaps)
        if (gap.at >= from && gap.at < playedUntil)
            timeline.addBreak(gap.at, gap.length, "gap", name);
    for (double at : c.discontinuities)
        if (at >= from && at < playedUntil)
            timeline.addBreak(at, 0.0, "discontinuity", name);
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
                             "[--unplug-at S --gone STATUS] [--settle S] [--witness LOG --cpus LIST] "
                             "[--breaks judged|counted]\n");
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
                p->timeline.block(b->clock);
                p->left.add(b->block.out[0].data(), kBlock);
                p->right.add(b->block.out[1].data(), kBlock);
            }
        // What each reader held, for the judge: read at every turn (about every 5 ms).
        for (auto& p : players)
        {
            const int64_t clock = monotonicNanos();
            const ReaderFigures r = readPluginFacts(p->plugin.component()).reader;
            p->timeline.reading(clock, r.fill, r.target, r.trimPpm, r.underruns, r.skips);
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
    lz3judge::Witness witness;
    std::set<int> cpus;
    if (!run.witness.empty())
    {
        std::ifstream in(run.witness);
        std::string error;
        if (in && !lz3judge::readWitness(in, witness, error))
            fail("the witness's log: " + error);
        if (!lz3judge::parseCpus(run.cpus, cpus))
            fail("--cpus " + run.cpus + " is no list of processors");
    }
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
        judgeChannel(i, "left", left, kLeftDb, run, playedUntil, p.timeline);
        judgeChannel(i, "right", right, kRightDb, run, playedUntil, p.timeline);
        // Each instance is a run of its own: its reader and its stream.
        double from = playedUntil;
        for (const ChannelReport* c : {&left, &right})
            if (c->sound)
                from = std::min(from, c->firstSound + run.settle);
        const Timeline timeline = p.timeline.finish(from, playedUntil);
        const lz3judge::Judgement j = run.onlyUncounted ? lz3judge::judgeUncounted(timeline, witness, cpus, nullptr)
                                                        : lz3judge::judge(timeline, witness, cpus, nullptr);
        for (const std::string& line : j.lines)
            std::printf("  judge: %s\n", line.c_str());
        if (j.verdict == lz3judge::Verdict::inconclusive)
            ++inconclusive;
        else if (j.verdict != lz3judge::Verdict::pass && run.onlyUncounted)
            fail(i, "a break the reader did not count");
        else if (j.verdict != lz3judge::Verdict::pass)
            fail(i, format("%d break(s) after settling that the machine does not explain", j.unexcused));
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
    if (failures == 0 && inconclusive > 0)
    {
        std::printf("instances: inconclusive: the machine stood still at every break of %d instance(s)\n",
                    inconclusive);
        return 3;
    }
    std::printf("instances: %s\n", failures == 0 ? "all checks passed" : format("%d check(s) failed", failures).c_str());
    return failures == 0 ? 0 : 1;
}

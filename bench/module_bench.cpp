// The built module's cost as a host meets it. Run it inside scripts/pulse_session.sh
// with a virtual LZ-3 (a --source), so that audio really flows:
//
//   scripts/pulse_session.sh build/bench-pa --writer build/linux/tests/support/sine_writer
//       --source lz3_a -- build/linux/bench/module_bench
//
// Process: blocks are processed in real time, as a host's audio thread does, and each
// process call is timed, and beside it a copy of the block's two output channels, in
// the same loop, so both meet the same caches and the same clock. The counters give
// nanoseconds per block and their ratio; "silent" counts blocks without sound.
// Worker: the CPU time the process spends over 10 s with instances that process no
// audio, per instance, as a share of one core: with the device streaming into an
// active instance's ring, and with instances that are not active (no device open).
// LZ3_MODULE names another module or bundle than this tree's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "host.h"
#include "module.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lz3host;

constexpr char kStreaming[] = "Receiving USB audio";

struct Setting
{
    double rate;
    int32 frames;
};

bool streaming(Instance& plugin)
{
    std::vector<Fact> facts;
    return readDiagnostics(plugin.component(), facts) == kResultOk && factValue(facts, "status") == kStreaming;
}

// Processes in real time until the output carries sound; false after 10 s without.
bool playUntilSound(Instance& plugin, Block& block, const Setting& setting)
{
    const auto period = std::chrono::duration<double>(setting.frames / setting.rate);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    for (Clock::time_point next = Clock::now(); Clock::now() < end;)
    {
        plugin.process(block, setting.frames);
        if (block.peak(setting.frames) > 0.0f)
            return true;
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    return false;
}

void BM_ProcessBesideCopy(benchmark::State& state, Setting setting)
{
    Instance plugin;
    if (!plugin.usable() || plugin.setup(setting.rate, setting.frames) != kResultOk ||
        plugin.arrangeStereo() != kResultOk || plugin.start() != kResultOk)
    {
        state.SkipWithError("the module made no usable instance");
        return;
    }
    Block block(setting.frames, 0.0f);
    std::vector<float> copy(2 * size_t(setting.frames));
    if (!playUntilSound(plugin, block, setting) || !streaming(plugin))
    {
        state.SkipWithError("no sound within 10 s: run inside scripts/pulse_session.sh with a --source");
        plugin.stop();
        return;
    }

    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(setting.frames / setting.rate));
    double processNanos = 0.0, copyNanos = 0.0;
    int64_t silent = 0;
    Clock::time_point next = Clock::now();
    for (auto _ : state)
    {
        next += period;
        std::this_thread::sleep_until(next);
        const Clock::time_point start = Clock::now();
        plugin.process(block, setting.frames);
        const Clock::time_point processed = Clock::now();
        std::memcpy(copy.data(), block.out[0].data(), sizeof(float) * size_t(setting.frames));
        std::memcpy(copy.data() + setting.frames, block.out[1].data(), sizeof(float) * size_t(setting.frames));
        benchmark::DoNotOptimize(copy.data());
        const Clock::time_point copied = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(processed - start).count());
        processNanos += std::chrono::duration<double, std::nano>(processed - start).count();
        copyNanos += std::chrono::duration<double, std::nano>(copied - processed).count();
        silent += block.peak(setting.frames) > 0.0f ? 0 : 1;
    }
    plugin.stop();
    const double blocks = double(state.iterations());
    state.counters["process_ns"] = processNanos / blocks;
    state.counters["copy_ns"] = copyNanos / blocks;
    state.counters["ratio"] = processNanos / copyNanos;
    state.counters["silent"] = double(silent);
}

double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_WorkerIdle(benchmark::State& state, bool active)
{
    constexpr int kInstances = 4;
    constexpr auto kSpan = std::chrono::seconds(10);
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < kInstances; ++i)
    {
        instances.push_back(std::make_unique<Instance>());
        Instance& plugin = *instances.back();
        if (!plugin.usable() || plugin.setup(48000, 512) != kResultOk)
        {
            state.SkipWithError("the module made no usable instance");
            return;
        }
        if (active)
            plugin.start();
    }
    // Let each worker settle into its passes (and open the device when active).
    const Clock::time_point settled = Clock::now() + std::chrono::seconds(10);
    while (active && Clock::now() < settled && !streaming(*instances.back()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (active && !streaming(*instances.back()))
    {
        state.SkipWithError("no device streaming: run inside scripts/pulse_session.sh with a --source");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    double percent = 0.0;
    for (auto _ : state)
    {
        const double before = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(kSpan);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent = (processCpuSeconds() - before) / wall / kInstances * 100.0;
    }
    state.counters["cpu_percent_per_instance"] = percent;
    for (auto& plugin : instances)
        if (active)
            plugin->stop();
}

} // namespace

int main(int argc, char** argv)
{
    const char* given = std::getenv("LZ3_MODULE");
    const std::string path = Module::modulePath(given != nullptr ? given : LZ3_BUNDLE);
    Module module;
    std::string error;
    if (!module.load(path, error) || !module.enter())
    {
        std::fprintf(stderr, "module_bench: %s does not load: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    IPluginFactory* factory = module.getFactory();
    setFactory(factory);

    const Setting settings[] = {{44100, 64}, {48000, 512}, {96000, 1024}};
    for (const Setting& s : settings)
    {
        const std::string name = "Process/" + std::to_string(int(s.rate)) + "/" + std::to_string(s.frames);
        // About five seconds of blocks each.
        benchmark::RegisterBenchmark(name.c_str(), BM_ProcessBesideCopy, s)
            ->UseManualTime()
            ->Iterations(int64_t(5 * s.rate / s.frames))
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::RegisterBenchmark("WorkerIdle/streaming", BM_WorkerIdle, true)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("WorkerIdle/inactive", BM_WorkerIdle, false)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    setFactory(nullptr);
    factory->release();
    module.exit();
    return 0;
}

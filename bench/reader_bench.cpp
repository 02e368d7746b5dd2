// Cost of the ring's two sides against the cheapest code that moves the same frames:
// readResampled per output frame beside a de-interleaving copy of as many frames, and
// onCaptureFrames per 128-frame period beside a memcpy of the same bytes. Absolute
// times on a shared machine drift, so the figure to read is the ratio printed at the
// end, taken from runs of the same process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ring.h"

using namespace DISTRHO;

namespace {

constexpr uint32_t kPeriodFrames = 128;

struct HostSetting {
    double rate;
    uint32_t frames;
};

const HostSetting kHostSettings[] = {{44100, 64}, {48000, 512}, {96000, 1024}};

// A record of a running stream, with a ring full of audio; the reader below is in the
// playing state of that stream.
std::unique_ptr<CaptureShared> makePlayingRecord()
{
    auto s = std::make_unique<CaptureShared>();
    for (uint32_t i = 0; i < kRingFrames; ++i) {
        s->ring[i][0] = float(std::sin(0.1 * i));
        s->ring[i][1] = float(std::cos(0.1 * i));
    }
    s->resetSerial.store(1);
    s->streamSerial.store(1);
    return s;
}

// Fill held at the start of every read: a little above the reader's target, so the
// trim rests near +100 ppm as with a slightly fast device and the phase keeps moving.
uint32_t heldFill(const HostSetting& host)
{
    const uint32_t need = uint32_t(std::ceil(host.frames * (kDeviceRate / host.rate)));
    const uint32_t target = std::max(need + kHeadroomFrames, kMinTargetFrames);
    return target + target / 40;
}

void BM_Reader(benchmark::State& state, HostSetting host)
{
    auto s = makePlayingRecord();
    ReaderState reader;
    reader.serial = 1;
    reader.primed = true;
    std::vector<float> left(host.frames), right(host.frames);
    float* outputs[2] = {left.data(), right.data()};
    const uint32_t fill = heldFill(host);
    s->writeIndex.store(s->readIndex.load() + fill);

    for (auto _ : state) {
        readResampled(*s, reader, outputs, host.frames, host.rate);
        // Stands in for the writer: tops the ring up by exactly what was consumed.
        s->writeIndex.store(s->readIndex.load(std::memory_order_relaxed) + fill,
                            std::memory_order_relaxed);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    if (!reader.primed)
        state.SkipWithError("the reader left the playing state");
    state.SetItemsProcessed(int64_t(state.iterations()) * host.frames);
}

// The floor: the least a reader must do, move `frames` frames out of the interleaved
// ring into the two channel buffers, in contiguous runs the compiler vectorises.
__attribute__((noinline)) void copyFrames(const CaptureShared& s, uint32_t r, float* left,
                                          float* right, uint32_t frames)
{
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t slot = (r + done) & kRingMask;
        const uint32_t n = std::min(frames - done, kRingFrames - slot);
        for (uint32_t i = 0; i < n; ++i) {
            left[done + i] = s.ring[slot + i][0];
            right[done + i] = s.ring[slot + i][1];
        }
        done += n;
    }
}

void BM_Copy(benchmark::State& state, HostSetting host)
{
    auto s = makePlayingRecord();
    std::vector<float> left(host.frames), right(host.frames);
    uint32_t r = 0;

    for (auto _ : state) {
        copyFrames(*s, r, left.data(), right.data(), host.frames);
        r += host.frames;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * host.frames);
}

std::vector<float> makePeriod()
{
    std::vector<float> period(kPeriodFrames * kDeviceChannels);
    for (size_t i = 0; i < period.size(); ++i)
        period[i] = float(std::sin(0.01 * double(i)));
    return period;
}

void BM_Writer(benchmark::State& state)
{
    auto s = makePlayingRecord();
    ma_device device{};
    device.pUserData = s.get();
    const std::vector<float> period = makePeriod();

    for (auto _ : state) {
        onCaptureFrames(&device, nullptr, period.data(), kPeriodFrames);
        // Stands in for the reader: keeps the ring empty so every frame is stored.
        s->readIndex.store(s->writeIndex.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPeriodFrames);
}

void BM_Memcpy(benchmark::State& state)
{
    auto s = makePlayingRecord();
    const std::vector<float> period = makePeriod();
    uint32_t w = 0;

    for (auto _ : state) {
        std::memcpy(s->ring[w & kRingMask], period.data(), period.size() * sizeof(float));
        w += kPeriodFrames;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPeriodFrames);
}

// Prints the usual table, then each measured side against its floor: the ratio of
// CPU time per frame, from the median of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single))
                continue;
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0)
                nsPerFrame_[run.run_name.function_name] = 1e9 / items->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fflush(out);
        std::fprintf(out, "\n%-26s %12s %12s %8s\n", "measured vs floor", "ns/frame", "floor",
                     "ratio");
        for (const HostSetting& host : kHostSettings)
            printRatio(out, readerName(host), copyName(host));
        printRatio(out, "writer/128", "memcpy/128");
    }

    static std::string setting(const HostSetting& host)
    {
        return std::to_string(int(host.rate)) + "Hz/" + std::to_string(host.frames);
    }
    static std::string readerName(const HostSetting& host) { return "reader/" + setting(host); }
    static std::string copyName(const HostSetting& host) { return "copy/" + setting(host); }

private:
    void printRatio(std::FILE* out, const std::string& measured, const std::string& floor) const
    {
        const auto m = nsPerFrame_.find(measured);
        const auto f = nsPerFrame_.find(floor);
        if (m == nsPerFrame_.end() || f == nsPerFrame_.end())
            return;
        std::fprintf(out, "%-26s %12.3f %12.3f %7.2fx\n", measured.c_str(), m->second, f->second,
                     m->second / f->second);
    }

    std::map<std::string, double> nsPerFrame_;
};

}  // namespace

// Each measured side runs right beside its floor, and each is repeated so that the
// median shrugs off a neighbour's burst of load on a shared machine.
constexpr int kRepetitions = 5;

int main(int argc, char** argv)
{
    for (const HostSetting& host : kHostSettings) {
        benchmark::RegisterBenchmark(RatioReporter::readerName(host).c_str(), BM_Reader, host)
            ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(RatioReporter::copyName(host).c_str(), BM_Copy, host)
            ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("writer/128", BM_Writer)
        ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("memcpy/128", BM_Memcpy)
        ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Drift simulator: the real onCaptureFrames and readResampled, driven by simulated
// device and host clocks much faster than real time. For each delivery model, device
// clock offset and host setting it reports how the reader settles and what it loses.
//
//   drift_sim [--model smooth|bursts|wasapi|all] [--minutes N] [--late-gaps N]
//             [--seed N] [--threads N]
//
// Defaults: every model, 60 minutes per case, 12 late WASAPI handovers per minute,
// seed 1, 4 threads. A seed gives the same tables on any number of threads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "simulation.h"

using namespace DISTRHO::drift;

namespace {

const DeliveryModel kModels[] = {DeliveryModel::Smooth, DeliveryModel::Bursts, DeliveryModel::Wasapi};
const HostSetting kHosts[] = {{44100, 64}, {48000, 512}, {96000, 1024}, {44100, 1024}};
const double kOffsetsPpm[] = {-3000, -1000, -100, 0, 100, 1000, 3000};
constexpr unsigned kMostThreads = 4;

struct Options {
    std::vector<DeliveryModel> models{std::begin(kModels), std::end(kModels)};
    double minutes = 60;
    double lateGapsPerMinute = 12;
    uint64_t seed = 1;
    unsigned threads = kMostThreads;
};

struct Run {
    Case c;
    uint64_t seed;  // fixed per case, so a case gives the same figures in any selection
    CaseResult result;
};

[[noreturn]] void usage(const char* problem, int status = 2)
{
    std::fprintf(status ? stderr : stdout, "drift_sim: %s\n"
                         "usage: drift_sim [--model smooth|bursts|wasapi|all] [--minutes N] "
                         "[--late-gaps PER_MINUTE] [--seed N] [--threads 1-%u]\n",
                 problem, kMostThreads);
    std::exit(status);
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h")
            usage("runs the drift cases and prints a table per delivery model", 0);
        if (i + 1 >= argc)
            usage(("missing value after " + flag).c_str());
        const std::string value = argv[++i];
        char* end = nullptr;
        if (flag == "--model") {
            if (value == "all")
                o.models.assign(std::begin(kModels), std::end(kModels));
            else if (const auto model = parseModel(value))
                o.models = {*model};
            else
                usage(("unknown model " + value).c_str());
        } else if (flag == "--minutes") {
            o.minutes = std::strtod(value.c_str(), &end);
            if (*end || !(o.minutes > 0))
                usage("--minutes takes a positive number");
        } else if (flag == "--late-gaps") {
            o.lateGapsPerMinute = std::strtod(value.c_str(), &end);
            if (*end || !(o.lateGapsPerMinute >= 0 && o.lateGapsPerMinute <= 6000))
                usage("--late-gaps takes 0 to 6000 per minute");
        } else if (flag == "--seed") {
            o.seed = std::strtoull(value.c_str(), &end, 10);
            if (*end)
                usage("--seed takes a whole number");
        } else if (flag == "--threads") {
            const unsigned long threads = std::strtoul(value.c_str(), &end, 10);
            if (*end || threads < 1 || threads > kMostThreads)
                usage("--threads takes 1 to 4");
            o.threads = unsigned(threads);
        } else {
            usage(("unknown option " + flag).c_str());
        }
    }
    return o;
}

std::vector<Run> makeRuns(const Options& o)
{
    std::vector<Run> runs;
    for (size_t m = 0; m < std::size(kModels); ++m) {
        if (std::find(o.models.begin(), o.models.end(), kModels[m]) == o.models.end())
            continue;
        for (size_t h = 0; h < std::size(kHosts); ++h)
            for (size_t f = 0; f < std::size(kOffsetsPpm); ++f) {
                const uint64_t id = (m * std::size(kHosts) + h) * std::size(kOffsetsPpm) + f;
                runs.push_back({{kModels[m], kOffsetsPpm[f], kHosts[h], o.lateGapsPerMinute},
                                mixSeed(o.seed, id), {}});
            }
    }
    return runs;
}

void runAll(std::vector<Run>& runs, double seconds, unsigned threads)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (;;) {
                const size_t i = next.fetch_add(1);
                if (i >= runs.size())
                    return;
                runs[i].result = simulate(runs[i].c, seconds, runs[i].seed);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
}

std::string hostLabel(const HostSetting& host)
{
    char label[32];
    std::snprintf(label, sizeof label, "%gk/%u", host.rate / 1000, host.frames);
    return label;
}

// A number, or "-" where there is none (never settled, never played).
std::string cell(double value, const char* format)
{
    if (std::isnan(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void printTable(DeliveryModel model, const std::vector<Run>& runs, const Options& o)
{
    std::printf("\nmodel %s: %s", modelName(model), modelDescription(model));
    if (model == DeliveryModel::Wasapi)
        std::printf("; %g late handovers per minute", o.lateGapsPerMinute);
    std::printf("; %g simulated minutes per case\n", o.minutes);
    std::printf("%-10s %6s %6s %6s | %8s %6s %6s | %7s %7s %13s | %9s %5s %7s | %7s\n", "host",
                "offset", "target", "settle", "fill err", "min", "max", "trim", "-offset",
                "1 s range", "underruns", "skips", "silence", "latency");
    std::printf("%-10s %6s %6s %6s | %8s %6s %6s | %7s %7s %13s | %9s %5s %7s | %7s\n", "", "ppm",
                "frames", "s", "mean", "", "", "ppm", "ppm", "ppm", "", "", "ms", "ms");
    uint64_t dropped = 0;
    const HostSetting* lastHost = nullptr;
    for (const Run& run : runs) {
        if (run.c.model != model)
            continue;
        if (lastHost && (lastHost->frames != run.c.host.frames || lastHost->rate != run.c.host.rate))
            std::printf("\n");
        lastHost = &run.c.host;
        const Summary& s = run.result.summary;
        const double trimPpm = s.finalTrim * 1e6;
        const std::string range = cell(s.trimLow * 1e6, "%+.0f") + ".." + cell(s.trimHigh * 1e6, "%+.0f");
        std::printf("%-10s %+6.0f %6s %6s | %8s %6s %6s | %7s %7s %13s | %9llu %5llu %7s | %7s\n",
                    hostLabel(run.c.host).c_str(), run.c.offsetPpm,
                    cell(s.targetMean, "%.0f").c_str(), cell(s.settleSeconds, "%.0f").c_str(),
                    cell(s.fillErrorMean, "%+.1f").c_str(), cell(s.fillErrorMin, "%.0f").c_str(),
                    cell(s.fillErrorMax, "%.0f").c_str(), cell(trimPpm, "%+.0f").c_str(),
                    cell(trimPpm - run.c.offsetPpm, "%+.0f").c_str(), range.c_str(),
                    (unsigned long long)s.underruns, (unsigned long long)s.skips,
                    cell(s.silenceSeconds * 1e3, "%.0f").c_str(), cell(s.latencyMean * 1e3, "%.1f").c_str());
        dropped += run.result.droppedFrames;
    }
    if (dropped)
        std::printf("the ring was full: %llu captured frames were dropped\n", (unsigned long long)dropped);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);
    std::vector<Run> runs = makeRuns(o);

    const auto start = std::chrono::steady_clock::now();
    runAll(runs, o.minutes * 60.0, o.threads);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    std::printf("drift_sim: seed %llu, %zu cases on %u threads in %.1f s\n",
                (unsigned long long)o.seed, runs.size(), o.threads, took.count());
    std::printf(
        "settle: first second from which the trim's 1 s mean stays within the range those means\n"
        "  span over the run's second half, give or take 20 ppm; the columns after it count from then;\n"
        "  - where underruns or skips go on in the second half (the columns then count over it)\n"
        "fill err: fill at a call's start minus the reader's target, in frames\n"
        "trim: mean over the last minute (or tenth of the run); -offset: its distance from the value\n"
        "  that stops the drift; 1 s range: lowest and highest 1 s mean of the trim\n"
        "underruns, skips, silence: from the first call that plays to the end; silence adds up the\n"
        "  silent output frames\n"
        "latency: from the capture of the audio read at a block's end to that block's end, mean\n");
    for (DeliveryModel model : o.models)
        printTable(model, runs, o);
    return 0;
}

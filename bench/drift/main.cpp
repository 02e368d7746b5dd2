// Drift simulator: the real onCaptureFrames and readResampled, driven by simulated
// device and host clocks much faster than real time. For each scenario, delivery
// model, device clock offset and host setting it reports how the reader settles and
// what it loses.
//
//   drift_sim [--scenario plain|stalls|bounce|all] [--model smooth|bursts|wasapi|all]
//             [--minutes N] [--late-gaps N] [--late-max MS] [--stalls N]
//             [--bounce-speed X] [--seed N] [--threads N]
//
// Defaults: the plain scenario, every model, 60 minutes per case, 12 late WASAPI
// handovers per minute with the rare ones up to 50 ms, 4 stalls an hour, bounces at 4x,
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

// The order and sizes of these tables enter the case ids in makeRuns, and so the seeds: reordering
// or extending them can change the figures of existing cases.
const Scenario kScenarios[] = {Scenario::Plain, Scenario::Stalls, Scenario::Bounce};
const DeliveryModel kModels[] = {DeliveryModel::Smooth, DeliveryModel::Bursts, DeliveryModel::Wasapi};
const HostSetting kHosts[] = {{44100, 64}, {48000, 512}, {96000, 1024}, {44100, 1024}};
const double kOffsetsPpm[] = {-3000, -1000, -100, 0, 100, 1000, 3000};
// Serves as the default, as the upper limit of --threads and as the number shown in the usage
// text.
constexpr unsigned kMostThreads = 4;

// The bounce: from a sixth of the run on (10 minutes into an hour), 30 s of reference
// time at the bounce speed.
constexpr double kBounceStartShare = 1.0 / 6.0;
// Fixed, whatever the length of the run; only the start scales with it.
constexpr double kBounceSeconds = 30.0;

// What the command line chose. The initializers apply where a flag is absent, and an empty
// tracePath means that no trace cases are made.
struct Options {
    std::vector<Scenario> scenarios{Scenario::Plain};
    std::vector<DeliveryModel> models{std::begin(kModels), std::end(kModels)};
    double minutes = 60;
    LateHandovers lateHandovers;
    double stallsPerHour = 4;
    double bounceSpeed = 4;
    uint64_t seed = 1;
    unsigned threads = kMostThreads;
    std::string tracePath;
};

// The trace cases keep a pointer to this object, so it must stay in place and unchanged while the
// workers run.
Trace gTrace;  // of --trace, read once before the runs

// One case and the slot for its result. A worker writes only the result of the run it has claimed,
// which is why the workers need no lock.
struct Run {
    Case c;
    uint64_t seed;  // fixed per case, so a case gives the same figures in any selection
    CaseResult result;
};

// Ends the process, so callers carry on as if the bad input could not reach the next line. Status
// 0 is a request for help and goes to stdout; other statuses go to stderr.
[[noreturn]] void usage(const char* problem, int status = 2)
{
    std::fprintf(status ? stderr : stdout, "drift_sim: %s\n"
                         "usage: drift_sim [--scenario plain|stalls|bounce|all] "
                         "[--model smooth|bursts|wasapi|all] [--minutes N]\n"
                         "                 [--late-gaps PER_MINUTE] [--late-max MS] [--stalls PER_HOUR] "
                         "[--bounce-speed X] [--seed N] [--threads 1-%u]\n",
                 problem, kMostThreads);
    std::exit(status);
}

double number(const std::string& flag, const std::string& value, double low, double high)
{
    char* end = nullptr;
    const double x = std::strtod(value.c_str(), &end);
    // Text left over after the number, as in "12x", is refused. The range test is written as a
    // negation so that NaN, which strtod accepts and which fails both comparisons, is refused too.
    if (*end || value.empty() || !(x >= low && x <= high))
        usage((flag + " takes a number from " + std::to_string(low) + " to " + std::to_string(high)).c_str());
    return x;
}

// Reads the arguments from left to right, each flag but the help ones followed by its value. A
// later flag overwrites what an earlier one set, and bad input leaves through usage, so a returned
// Options has passed the checks here.
Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h")
            usage("runs the drift cases and prints a table per scenario and delivery model", 0);
        if (i + 1 >= argc)
            usage(("missing value after " + flag).c_str());
        const std::string value = argv[++i];
        char* end = nullptr;
        if (flag == "--scenario") {
            o.scenarios.clear();
            // Picking from the table rather than storing the argument keeps the table's order for
            // "all" and leaves the list empty for an unknown name, which the check below relies
            // on.
            for (Scenario scenario : kScenarios)
                if (value == "all" || value == scenarioName(scenario))
                    o.scenarios.push_back(scenario);
            if (o.scenarios.empty())
                usage(("unknown scenario " + value).c_str());
        } else if (flag == "--model") {
            // Covers the three models of kModels; the trace model is not among them, as it needs a
            // file.
            if (value == "all")
                o.models.assign(std::begin(kModels), std::end(kModels));
            else if (const auto model = parseModel(value))
                o.models = {*model};
            else
                usage(("unknown model " + value).c_str());
        } else if (flag == "--minutes") {
            o.minutes = number(flag, value, 0.1, 1e5);
        } else if (flag == "--late-gaps") {
            o.lateHandovers.perMinute = number(flag, value, 0, 6000);
        } else if (flag == "--late-max") {
            // Given in milliseconds and kept in seconds: 50 becomes 0.05.
            o.lateHandovers.rareGapMax = number(flag, value, 37, 1000) / 1e3;
        } else if (flag == "--trace") {
            o.tracePath = value;
            // With the trace as the sole model, the grid in makeRuns matches nothing and only its
            // trace block adds cases.
            o.models = {DeliveryModel::Trace};
        } else if (flag == "--stalls") {
            o.stallsPerHour = number(flag, value, 0, 60);
        } else if (flag == "--bounce-speed") {
            o.bounceSpeed = number(flag, value, 1, 100);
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

// Tells whether entry i of a table was selected. The table is passed by reference so that its size
// is deduced; i must be below it.
template <typename T, size_t N>
bool chosen(const std::vector<T>& choice, const T (&all)[N], size_t i)
{
    return std::find(choice.begin(), choice.end(), all[i]) != choice.end();
}

// Lays out the cases as scenario by model by host by offset, with the offset changing fastest.
// printTable depends on that order: the rows of one host must be neighbours for its blank lines to
// fall between hosts.
std::vector<Run> makeRuns(const Options& o)
{
    // In seconds: a run of 60 minutes starts its bounce at 3600 / 6 = 600.
    const Bounce bounce{o.minutes * 60.0 * kBounceStartShare, kBounceSeconds, o.bounceSpeed};
    std::vector<Run> runs;
    for (size_t sc = 0; sc < std::size(kScenarios); ++sc)
        for (size_t m = 0; m < std::size(kModels); ++m) {
            // Skipped here rather than left out of the loops, so that sc and m stay positions in
            // the full tables and a case's id does not depend on what else was selected.
            if (!chosen(o.scenarios, kScenarios, sc) || !chosen(o.models, kModels, m))
                continue;
            // Four hosts by seven offsets make 28 cases for each scenario and model.
            for (size_t h = 0; h < std::size(kHosts); ++h)
                for (size_t f = 0; f < std::size(kOffsetsPpm); ++f) {
                    // The plain scenario keeps the seeds it has always had.
                    const uint64_t id = ((sc * std::size(kModels) + m) * std::size(kHosts) + h)
                        * std::size(kOffsetsPpm) + f;
                    // The id counts through the full grid: stalls (1), bursts (1), host 2 and
                    // offset 3 give ((1 * 3 + 1) * 4 + 2) * 7 + 3 = 129. Mixed with the user's
                    // seed, it gives the case its own.
                    runs.push_back({{kModels[m], kOffsetsPpm[f], kHosts[h], o.lateHandovers, kScenarios[sc],
                                     o.stallsPerHour, bounce},
                                    mixSeed(o.seed, id), {}});
                }
        }
    // Trace cases run under the plain scenario with no stalls. Their ids, 0 to 27, are those of
    // the plain smooth cases, so they get the same seeds.
    if (!o.tracePath.empty())
        for (size_t h = 0; h < std::size(kHosts); ++h)
            for (size_t f = 0; f < std::size(kOffsetsPpm); ++f)
                runs.push_back({{DeliveryModel::Trace, kOffsetsPpm[f], kHosts[h], o.lateHandovers, Scenario::Plain,
                                 0, bounce, &gTrace},
                                mixSeed(o.seed, h * std::size(kOffsetsPpm) + f), {}});
    return runs;
}

// Spreads the runs over the threads and returns when the last is done. The vector must not grow or
// move meanwhile, since the workers index into it.
void runAll(std::vector<Run>& runs, double seconds, unsigned threads)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (;;) {
                // The atomic increment hands each index to one worker, so long and short cases
                // balance themselves. Which thread takes a case does not matter, as the seed and
                // the result slot belong to the run.
                const size_t i = next.fetch_add(1);
                if (i >= runs.size())
                    return;
                runs[i].result = simulate(runs[i].c, seconds, runs[i].seed);
            }
        });
    // The workers hold references to next and to the parameters, so they must be finished before
    // this function returns.
    for (std::thread& worker : workers)
        worker.join();
}

std::string hostLabel(const HostSetting& host)
{
    // Gives "44.1k/64" or "48k/512": %g drops trailing zeros, which keeps the label within its
    // ten-character column.
    char label[32];
    std::snprintf(label, sizeof label, "%gk/%u", host.rate / 1000, host.frames);
    return label;
}

// A number, or "-" where there is none (never settled, never played).
std::string cell(double value, const char* format)
{
    // The format must take exactly one double. NaN is caught before it, so a missing figure prints
    // as a dash in a column of numbers.
    if (std::isnan(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// As text, so that counts share the %s columns with figures that may be a dash.
std::string count(uint64_t value)
{
    return std::to_string(value);
}

// Names only the settings that bear on this table: late handovers for the WASAPI model, the stall
// rate or the bounce for their scenarios.
void printHeading(Scenario scenario, DeliveryModel model, const Options& o)
{
    std::printf("\n%s, model %s: %s", scenarioName(scenario), modelName(model), modelDescription(model));
    if (model == DeliveryModel::Wasapi)
        std::printf("; %g late handovers per minute, the rare ones up to %g ms", o.lateHandovers.perMinute,
                    o.lateHandovers.rareGapMax * 1e3);
    if (scenario == Scenario::Stalls)
        std::printf("; %g stalls of 50-150 ms an hour", o.stallsPerHour);
    // The start is given in minutes here, whereas the Bounce holds seconds: 60 minutes give minute
    // 10.
    if (scenario == Scenario::Bounce)
        std::printf("; %g s of bouncing at %gx from minute %g", kBounceSeconds, o.bounceSpeed,
                    o.minutes * kBounceStartShare);
    std::printf("; %g simulated minutes per case\n", o.minutes);
}

// One line of the plain table. The widths repeat those of the second heading line in printTable,
// so a column changed here has to change there as well.
void printPlainRow(const Run& run)
{
    const Summary& s = run.result.summary;
    // The trim is a fraction: 0.0001 prints as +100. NaN passes through the scaling and the
    // subtraction below, so an unknown trim shows a dash in both columns.
    const double trimPpm = s.finalTrim * 1e6;
    const std::string range = cell(s.trimLow * 1e6, "%+.0f") + ".." + cell(s.trimHigh * 1e6, "%+.0f");
    // The strings behind these c_str() calls are temporaries that live until the end of the full
    // expression, so they have to be made inside the call itself.
    std::printf("%-10s %+6.0f %6s %6s | %8s %6s %6s | %7s %7s %13s | %5s %5s %6s | %5s %5s %6s %13s | %7s\n",
                hostLabel(run.c.host).c_str(), run.c.offsetPpm, cell(s.targetMean, "%.0f").c_str(),
                cell(s.settleSeconds, "%.0f").c_str(), cell(s.fillErrorMean, "%+.1f").c_str(),
                cell(s.fillErrorMin, "%.0f").c_str(), cell(s.fillErrorMax, "%.0f").c_str(),
                cell(trimPpm, "%+.0f").c_str(), cell(trimPpm - run.c.offsetPpm, "%+.0f").c_str(), range.c_str(),
                count(s.firstMinute.underruns).c_str(), count(s.firstMinute.skips).c_str(),
                cell(s.firstMinute.latencyMean * 1e3, "%.1f").c_str(), count(s.rest.underruns).c_str(),
                count(s.rest.skips).c_str(), cell(s.rest.latencyMean * 1e3, "%.1f").c_str(),
                (cell(s.minuteLatencyLow * 1e3, "%.1f") + ".." + cell(s.minuteLatencyHigh * 1e3, "%.1f")).c_str(),
                cell(s.silenceSeconds * 1e3, "%.0f").c_str());
}

// One line for a case with upsets, used for stalls and bounces alike since both fill the same
// report. Its widths follow the second of the two upset heading lines.
void printUpsetRow(const Run& run)
{
    const Summary& s = run.result.summary;
    const UpsetReport& u = s.upsets;
    std::printf("%-10s %+6.0f %6s | %6zu %9s %6s %5s %8s | %5s %5s %6s | %5s %5s %6s | %7s\n",
                hostLabel(run.c.host).c_str(), run.c.offsetPpm, cell(s.targetMean, "%.0f").c_str(), u.count,
                count(u.mostUnderruns).c_str(), count(u.mostUnderrunsAfter).c_str(), count(u.skips).c_str(),
                cell(u.slowestRecovery, "%.0f").c_str(), count(s.firstMinute.underruns).c_str(),
                count(s.firstMinute.skips).c_str(), cell(s.firstMinute.latencyMean * 1e3, "%.1f").c_str(),
                count(s.rest.underruns).c_str(), count(s.rest.skips).c_str(),
                cell(s.rest.latencyMean * 1e3, "%.1f").c_str(), cell(s.silenceSeconds * 1e3, "%.0f").c_str());
}

void printTable(Scenario scenario, DeliveryModel model, const std::vector<Run>& runs, const Options& o)
{
    printHeading(scenario, model, o);
    if (scenario == Scenario::Plain) {
        // Each group title is as wide as the columns under it with the spaces between: "first
        // minute" spans 5 + 1 + 5 + 1 + 6 = 18, "rest" adds a space and 13 more for 32.
        std::printf("%-10s %6s %6s %6s | %8s %6s %6s | %7s %7s %13s | %18s | %32s | %7s\n", "host", "offset",
                    "target", "settle", "fill err", "min", "max", "trim", "-offset", "1 s range", "first minute",
                    "rest", "silence");
        std::printf("%-10s %6s %6s %6s | %8s %6s %6s | %7s %7s %13s | %5s %5s %6s | %5s %5s %6s %13s | %7s\n", "",
                    "ppm", "frames", "s", "mean", "", "", "ppm", "ppm", "ppm", "under", "skips", "lat ms",
                    "under", "skips", "lat ms", "minutes ms", "ms");
    } else {
        // The upset group spans 6 + 1 + 9 + 1 + 6 + 1 + 5 + 1 + 8 = 38.
        std::printf("%-10s %6s %6s | %38s | %18s | %18s | %7s\n", "host", "offset", "target",
                    scenario == Scenario::Stalls ? "stalls" : "bounce", "first minute", "rest", "silence");
        std::printf("%-10s %6s %6s | %6s %9s %6s %5s %8s | %5s %5s %6s | %5s %5s %6s | %7s\n", "", "ppm",
                    "frames", "count", "under max", "after", "skips", "recovery", "under", "skips", "lat ms",
                    "under", "skips", "lat ms", "ms");
    }
    uint64_t dropped = 0;
    // Points into runs, which stays unchanged here, and is null until the first row so that no
    // blank line precedes it.
    const HostSetting* lastHost = nullptr;
    for (const Run& run : runs) {
        if (run.c.model != model || run.c.scenario != scenario)
            continue;
        // Compares the values, not the addresses, because every run holds its own copy of its host
        // setting.
        if (lastHost && (lastHost->frames != run.c.host.frames || lastHost->rate != run.c.host.rate))
            std::printf("\n");
        lastHost = &run.c.host;
        if (scenario == Scenario::Plain)
            printPlainRow(run);
        else
            printUpsetRow(run);
        // Added up over the table's rows; the note below appears only when something was lost.
        dropped += run.result.droppedFrames;
    }
    if (dropped)
        std::printf("the ring was full: %llu captured frames were dropped\n", (unsigned long long)dropped);
}

}  // namespace

// Parses, loads the trace, builds the cases, runs them all and only then prints, so the tables
// come out in a fixed order however the threads finished.
int main(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);
    if (!o.tracePath.empty()) {
        gTrace = loadTrace(o.tracePath);
        // A trace needs at least two times to hold one interval. This ends with status 1, which
        // sets an unusable file apart from a wrong command line, status 2.
        if (gTrace.times.size() < 2)
            usage(("cannot read the trace " + o.tracePath).c_str(), 1);
    }
    std::vector<Run> runs = makeRuns(o);

    // A steady clock, so a change of the system time does not disturb the figure; it covers the
    // simulations alone.
    const auto start = std::chrono::steady_clock::now();
    runAll(runs, o.minutes * 60.0, o.threads);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    std::printf("drift_sim: seed %llu, %zu cases on %u threads in %.1f s\n",
                (unsigned long long)o.seed, runs.size(), o.threads, took.count());
    std::printf(
        "settle: first second from which the trim's 1 s mean stays within the range those means\n"
        "  span over the run's second half, give or take 20 ppm; target, fill err and trim count from\n"
        "  then; - where underruns or skips go on in the second half (they then count over it)\n"
        "fill err: fill at a call's start minus the reader's target, in frames\n"
        "trim: mean over the last minute (or tenth of the run); -offset: its distance from the value\n"
        "  that stops the drift; 1 s range: lowest and highest 1 s mean of the trim\n"
        "under, skips: underruns, and jumps to the newest audio while playing (a jump that ends\n"
        "  an underrun's priming belongs to the underrun), in the run's first minute and after it\n"
        "lat: from the capture of the audio read at a block's end to that block's end, mean\n"
        "silence: the silent output frames from the first call that plays to the end, added up\n");
    // True when a scenario other than plain was chosen: the list holds no duplicates, so either
    // plain is missing or something stands beside it.
    if (std::find(o.scenarios.begin(), o.scenarios.end(), Scenario::Plain) == o.scenarios.end()
        || o.scenarios.size() > 1)
        std::printf(
            "stalls, bounce: count; under max, the most underruns of one upset from its start to the\n"
            "  next one's; after, the same from its end; skips, all from an upset's start; recovery, the\n"
            "  slowest upset's seconds from its end until the latency's 1 s mean stays within 10 %% of its\n"
            "  mean over the 30 s before the upset (- when some upset's never did)\n");
    // Each table picks its own rows out of the whole list of runs.
    for (Scenario scenario : o.scenarios)
        for (DeliveryModel model : o.models)
            printTable(scenario, model, runs, o);
    return 0;
}

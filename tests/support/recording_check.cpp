// Judges an independent recording of a virtual LZ-3 (parec or pw-record of the same
// source, beside the plug-in) with lz3-check's own analysis, so that a break in the
// plug-in's output can be told from one that the source itself made. It also judges a
// recording of what another bridge from the same source played (a sink's monitor).
//
//   parec --format=float32le --channels=2 --rate=44100 -d NAME | recording_check [RATE] [--impulses LOG]
//
// (scripts/beside_recorder.sh runs it so beside a command.)
//
// Reads interleaved stereo 32-bit float from standard input until it ends and prints,
// as lz3-check does, "left:"/"right:" lines and a "gap:" or "discontinuity:" line for
// each break, with times in seconds from the start of the recording, and
// "start: clock N ns", the monotonic clock of the recording's first frame, as if the
// frames played one after the other from there, each burst of them from the moment it
// came (as a host's block plays from the moment it is processed): the earliest that any
// burst allows, a burst being what reads bring that return after a wait. With
// --impulses, the source sent impulses and logged them in LOG: each one heard on the
// left is printed as lz3-check prints it, "impulse: at S s, clock N ns, latency L ms",
// from the source sending it to the recording's frame, and then "latency: by impulse, ...".
// An impulse's clock is found alike from the bursts within half a second of it: a
// sink's monitor can bring more frames than time passed (a sink that rewinds renders
// some again), so the recording's frames keep time only over a short stretch.
#include "channel_analysis.h"
#include "impulse_finder.h"
#include "impulse_latency.h"
#include "report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long kSameBurstNanos = 1000000;

long long monotonicNow()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    double rate = 44100.0;
    std::string impulseLog;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--impulses") == 0 && i + 1 < argc)
            impulseLog = argv[++i];
        else if (i == 1)
            rate = std::atof(argv[i]);
        else
            usage = true;
    }
    if (usage || !(rate >= 8000.0)) {
        std::fprintf(stderr, "usage: recording_check [RATE] [--impulses LOG] < interleaved stereo float32\n");
        return 2;
    }
    lz3check::ChannelAnalysis left(rate), right(rate);
    lz3check::ImpulseFinder finder(rate);
    std::vector<uint64_t> impulseFrames;
    // Each read takes what has come (a recorder writes as the server hands it audio), so
    // that its return is close to the moment its first frame came.
    constexpr size_t kFrames = 4096;
    constexpr size_t kFrameBytes = sizeof(float) * 2;
    static float frames[kFrames * 2], channel[2][kFrames];
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(frames);
    size_t pending = 0;  // bytes of a frame that the last read split
    struct Burst {
        uint64_t frame;   // its first frame
        long long clock;  // when it came
    };
    std::vector<Burst> bursts;
    long long start = 0, lastRead = 0;
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, bytes + pending, sizeof frames - pending);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const long long now = monotonicNow();
        const size_t available = pending + size_t(got);
        const size_t n = available / kFrameBytes;
        // A burst's first frame came by now: the first of all no later than this. A read
        // right after another takes the rest of the same burst, whose first frame came
        // with the read before.
        if (lastRead == 0 || now - lastRead > kSameBurstNanos) {
            if (!impulseLog.empty())
                bursts.push_back({total, now});
            const long long earliest = now - std::llround(double(total) * 1e9 / rate);
            if (start == 0 || earliest < start)
                start = earliest;
        }
        lastRead = now;
        for (size_t i = 0; i < n; ++i) {
            channel[0][i] = frames[2 * i];
            channel[1][i] = frames[2 * i + 1];
            if (!impulseLog.empty() && finder.add(channel[0][i]))
                impulseFrames.push_back(total + i);
        }
        total += n;
        left.add(channel[0], n);
        right.add(channel[1], n);
        pending = available - n * kFrameBytes;
        std::memmove(bytes, bytes + n * kFrameBytes, pending);
    }
    std::printf("start: clock %lld ns\n", start);
    const lz3check::ChannelReport reports[2] = {left.report(), right.report()};
    const char* names[2] = {"left", "right"};
    for (int c = 0; c < 2; ++c)
        std::printf("%s: %s\n", names[c], lz3check::channelLine(reports[c]).c_str());
    for (int c = 0; c < 2; ++c)
        for (const lz3check::Gap& gap : reports[c].gaps)
            std::printf("gap: %s at %.3f s, %.1f ms\n", names[c], gap.at, gap.length * 1000.0);
    for (int c = 0; c < 2; ++c)
        for (double at : reports[c].discontinuities)
            std::printf("discontinuity: %s at %.3f s\n", names[c], at);
    if (!impulseLog.empty()) {
        std::vector<int64_t> sent;
        std::string error;
        if (!lz3check::readImpulseLog(impulseLog, sent, error)) {
            std::fprintf(stderr, "recording_check: %s\n", error.c_str());
            return 1;
        }
        std::vector<lz3check::Impulse> heard;
        const double window = 0.5 * rate;
        size_t from = 0;
        for (uint64_t frame : impulseFrames) {
            while (from < bursts.size() && double(bursts[from].frame) + window < double(frame))
                ++from;
            long long clock = 0;
            for (size_t b = from; b < bursts.size() && double(bursts[b].frame) <= double(frame) + window; ++b) {
                const long long at =
                    bursts[b].clock + std::llround((double(frame) - double(bursts[b].frame)) * 1e9 / rate);
                if (clock == 0 || at < clock)
                    clock = at;
            }
            heard.push_back({double(frame) / rate, clock});
        }
        lz3check::matchImpulses(sent, heard);
        for (const lz3check::Impulse& impulse : heard) {
            std::printf("impulse: at %.6f s, clock %lld ns", impulse.at, static_cast<long long>(impulse.clock));
            if (impulse.latencyMs >= 0.0)
                std::printf(", latency %.1f ms", impulse.latencyMs);
            std::printf("\n");
        }
        const std::string summary = lz3check::latencySummary(heard);
        if (!summary.empty())
            std::printf("latency: by impulse, %s\n", summary.c_str());
    }
    return 0;
}

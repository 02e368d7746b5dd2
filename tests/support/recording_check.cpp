// Judges an independent recording of a virtual LZ-3 (parec or pw-record of the same
// source, beside the plug-in) with lz3-check's own analysis, so that a break in the
// plug-in's output can be told from one that the source itself made.
//
//   parec --format=float32le --channels=2 --rate=44100 -d NAME | recording_check [RATE]
//
// (scripts/beside_recorder.sh runs it so beside a command.)
//
// Reads interleaved stereo 32-bit float from standard input until it ends and prints,
// as lz3-check does, "left:"/"right:" lines and a "gap:" or "discontinuity:" line for
// each break, with times in seconds from the start of the recording, and
// "start: clock N ns", the monotonic clock of the recording's first frame: when the
// first read returned, less the frames it brought.
#include "channel_analysis.h"
#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    const double rate = argc > 1 ? std::atof(argv[1]) : 44100.0;
    if (argc > 2 || !(rate >= 8000.0)) {
        std::fprintf(stderr, "usage: recording_check [RATE] < interleaved stereo float32\n");
        return 2;
    }
    lz3check::ChannelAnalysis left(rate), right(rate);
    constexpr size_t kFrames = 4096;
    static float frames[kFrames * 2], channel[2][kFrames];
    long long start = 0;
    size_t n;
    while ((n = std::fread(frames, sizeof(float) * 2, kFrames, stdin)) > 0) {
        if (start == 0) {
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            start = t.tv_sec * 1000000000LL + t.tv_nsec - static_cast<long long>(double(n) * 1e9 / rate);
        }
        for (size_t i = 0; i < n; ++i) {
            channel[0][i] = frames[2 * i];
            channel[1][i] = frames[2 * i + 1];
        }
        left.add(channel[0], n);
        right.add(channel[1], n);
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
    return 0;
}

// Feeds a PulseAudio pipe source with a known stereo signal, paced to real time: the
// pipe source has no clock of its own, so this writer is the device's clock.
//
//   sine_writer FIFO [GAIN] [--frequency HZ] [--ppm PPM] [--impulses LOG] [--lead MS]
//               [--chunk-frames N]
//
// Left = GAIN * kLeftLevel * sin(2 pi HZ n / 44100), right = GAIN * kRightLevel * the
// same; GAIN is 1 unless given and tells sources apart, HZ is a whole number (997
// unless given). --ppm runs the clock fast (positive) or slow: 44100 x (1 + PPM/1e6)
// frames per real second. --impulses replaces the tone by silence with one impulse
// (GAIN * 0.9 on both channels) at the start of every second, and appends a line per
// impulse to LOG, with the time its chunk was due (when it is written on time, just
// before the frames go to the FIFO):
//   impulse FRAME MONOTONIC_NS MONOTONIC_RAW_NS
// (both clocks, as native programs read CLOCK_MONOTONIC and Wine's performance counter
// reads CLOCK_MONOTONIC_RAW). --lead writes the first MS milliseconds at once and paces
// what follows, so the FIFO stays that far ahead: a pipe source that reads on a clock
// of its own (PipeWire's) then never finds it empty between two of the writer's chunks.
// --chunk-frames writes N frames at a time (441 unless given, 10 ms; N divides 44100),
// as a device whose audio system wakes that often: the pipe source hands each chunk on
// as it comes.
// Runs at real-time priority where the system grants it, as a device's clock does not
// stall when the machine is busy. Ends on SIGTERM, or when the source goes away (EPIPE).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <unistd.h>

#include "realtime.h"
#include "sine_signal.h"

namespace {

constexpr long kRate = 44100;
constexpr long kMostChunkFrames = 441;  // 10 ms
constexpr double kImpulseLevel = 0.9;
// A write that takes this long was blocked (nobody records, the FIFO is full): start
// the schedule afresh instead of bursting to catch up. A writer that merely woke late
// (the machine stood still) catches up at once, as a device's buffer hands over what
// the device captured meanwhile: a device does not lose time when the machine stalls.
constexpr long long kReanchorNanos = 50000000;

struct Options {
    const char* fifo = nullptr;
    double gain = 1.0;
    uint32_t hz = 997;
    double ppm = 0.0;
    const char* impulseLog = nullptr;
    long chunkFrames = kMostChunkFrames;
    double leadMs = 0.0;
    long leadChunks = 0;
    // Late deliveries, as a device whose audio system holds capture back now and then:
    // every `lateEvery` chunks (0: never) the writer waits `lateNanos` before writing,
    // then catches up; once, at chunk `onceAt` (-1: never), it waits `onceNanos`.
    long long lateEvery = 0;
    long long lateNanos = 0;
    long long onceAt = -1;
    long long onceNanos = 0;
    const char* late = nullptr;
    const char* lateOnce = nullptr;

    double chunkNanos() const { return double(chunkFrames) * 1e9 / kRate; }
    long chunksPerImpulse() const { return kRate / chunkFrames; }
};

// "SECONDS:MS": every SECONDS (or at SECONDS), MS late; both positive, MS below 1000.
bool parseLate(const char* text, double chunkNanos, long long& chunks, long long& nanos)
{
    const std::string spec = text;
    const size_t colon = spec.find(':');
    double seconds = 0.0, ms = 0.0;
    if (colon == std::string::npos || !lz3test::parseNumber(spec.substr(0, colon).c_str(), seconds) ||
        !lz3test::parseNumber(spec.substr(colon + 1).c_str(), ms) || !(seconds > 0.0) || !(ms > 0.0) || ms >= 1000.0)
        return false;
    chunks = std::llround(seconds * 1e9 / chunkNanos);
    nanos = std::llround(ms * 1e6);
    return chunks > 0;
}

long long clockNanos(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool parse(int argc, char** argv, Options& options)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        double value = 0.0;
        const bool hasValue = i + 1 < argc;
        if (arg == "--frequency" && hasValue) {
            if (!lz3test::parseFrequency(argv[++i], options.hz))
                return false;
        } else if (arg == "--ppm" && hasValue) {
            if (!lz3test::parseNumber(argv[++i], value) || std::fabs(value) >= 100000)
                return false;
            options.ppm = value;
        } else if (arg == "--lead" && hasValue) {
            if (!lz3test::parseNumber(argv[++i], value) || value < 0 || value > 1000)
                return false;
            options.leadMs = value;
        } else if (arg == "--chunk-frames" && hasValue) {
            if (!lz3test::parseNumber(argv[++i], value) || value < 1 || value > kMostChunkFrames ||
                value != std::floor(value) || kRate % long(value) != 0)
                return false;
            options.chunkFrames = long(value);
        } else if (arg == "--impulses" && hasValue) {
            options.impulseLog = argv[++i];
        } else if (arg == "--late" && hasValue) {
            options.late = argv[++i];
        } else if (arg == "--late-once" && hasValue) {
            options.lateOnce = argv[++i];
        } else if (arg.compare(0, 2, "--") == 0) {
            return false;
        } else if (positional == 0) {
            options.fifo = argv[i];
            ++positional;
        } else if (positional == 1) {
            if (!lz3test::parseNumber(argv[i], value) || value < 0)
                return false;
            options.gain = value;
            ++positional;
        } else {
            return false;
        }
    }
    // What counts in chunks is known once the chunk is.
    options.leadChunks = std::lround(options.leadMs * 1e6 / options.chunkNanos());
    if (options.late != nullptr &&
        !parseLate(options.late, options.chunkNanos(), options.lateEvery, options.lateNanos))
        return false;
    if (options.lateOnce != nullptr &&
        !parseLate(options.lateOnce, options.chunkNanos(), options.onceAt, options.onceNanos))
        return false;
    return options.fifo != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: sine_writer FIFO [GAIN] [--frequency HZ] [--ppm PPM] [--impulses LOG] [--lead MS]\n"
                             "                   [--late S:MS] [--late-once S:MS] [--chunk-frames N]\n"
                             "  HZ a whole number below 22050 (997), |PPM| < 100000 (0), MS up to 1000 (0),\n"
                             "  N up to 441 dividing 44100 (441);\n"
                             "  --late: every S seconds the writer holds back MS ms of audio, --late-once: at S\n");
        return 2;
    }
    std::FILE* log = nullptr;
    if (options.impulseLog != nullptr && (log = std::fopen(options.impulseLog, "a")) == nullptr) {
        std::fprintf(stderr, "sine_writer: cannot write %s: %s\n", options.impulseLog, std::strerror(errno));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    lz3test::becomeRealtime();
    const int fd = open(options.fifo, O_WRONLY);
    if (fd < 0) {
        std::perror("sine_writer: open");
        return 1;
    }

    const double chunkNanos = options.chunkNanos() / (1.0 + options.ppm * 1e-6);
    const long chunkFrames = options.chunkFrames;
    float chunk[kMostChunkFrames * 2];
    unsigned long long frame = 0;
    long long anchor = clockNanos(CLOCK_MONOTONIC);
    long long chunks = 0;
    for (long long written = 0;; ++written) {
        const bool impulse = log != nullptr && written % options.chunksPerImpulse() == 0;
        const unsigned long long first = frame;
        for (long i = 0; i < chunkFrames; ++i, ++frame) {
            if (log != nullptr) {
                const float level = float(impulse && i == 0 ? options.gain * kImpulseLevel : 0.0);
                chunk[2 * i] = chunk[2 * i + 1] = level;
                continue;
            }
            chunk[2 * i] = float(lz3test::sineSample(frame, options.gain * lz3test::kLeftLevel, options.hz));
            chunk[2 * i + 1] = float(lz3test::sineSample(frame, options.gain * lz3test::kRightLevel, options.hz));
        }
        if (impulse) {
            // A chunk written late, while catching up, was captured when it was due.
            const long long now = clockNanos(CLOCK_MONOTONIC), raw = clockNanos(CLOCK_MONOTONIC_RAW);
            const long long late = std::max(0LL, now - (anchor + std::llround(double(chunks - options.leadChunks) * chunkNanos)));
            std::fprintf(log, "impulse %llu %lld %lld\n", first, now - late, raw - late);
            std::fflush(log);
        }
        const long long sincePaced = chunks - options.leadChunks;
        long long holdNanos = 0;
        if (sincePaced > 0 && options.lateEvery > 0 && sincePaced % options.lateEvery == 0)
            holdNanos = options.lateNanos;
        if (sincePaced == options.onceAt)
            holdNanos = std::max(holdNanos, options.onceNanos);
        if (holdNanos > 0) {
            const long long hold = clockNanos(CLOCK_MONOTONIC) + holdNanos;
            const timespec until{time_t(hold / 1000000000LL), long(hold % 1000000000LL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
        }
        const long long before = clockNanos(CLOCK_MONOTONIC);
        if (!writeAll(fd, reinterpret_cast<const char*>(chunk), sizeof(float) * 2 * size_t(chunkFrames)))
            return errno == EPIPE ? 0 : 1;
        ++chunks;
        if (chunks <= options.leadChunks)
            continue;

        const long long now = clockNanos(CLOCK_MONOTONIC);
        if (now - before > kReanchorNanos) {
            anchor = now;
            chunks = options.leadChunks;
            continue;
        }
        const long long due = anchor + std::llround(double(chunks - options.leadChunks) * chunkNanos);
        const timespec until{time_t(due / 1000000000LL), long(due % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
}

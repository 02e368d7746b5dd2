// Feeds a PulseAudio pipe source with a known stereo sine, paced to real time: the
// pipe source has no clock of its own, so this writer is the device's clock.
//   sine_writer FIFO [GAIN]
// Left = GAIN * kLeftLevel * sin(2 pi kToneHz n / 44100), right = GAIN * kRightLevel
// * the same; GAIN is 1 unless given, and tells sources apart.
// Ends on SIGTERM, or when the source goes away (EPIPE).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "sine_signal.h"

namespace {

constexpr long kChunkFrames = 441;  // 10 ms at 44100 Hz
constexpr long kChunkNanos = 10000000;
// A write that returns this late was blocked (nobody records, the FIFO is full):
// start the schedule afresh instead of bursting to catch up.
constexpr long kReanchorNanos = 50000000;

long long nowNanos()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: sine_writer FIFO [GAIN]\n");
        return 2;
    }
    const double gain = argc == 3 ? std::atof(argv[2]) : 1.0;
    signal(SIGPIPE, SIG_IGN);
    const int fd = open(argv[1], O_WRONLY);
    if (fd < 0) {
        std::perror("sine_writer: open");
        return 1;
    }

    float chunk[kChunkFrames * 2];
    unsigned long long frame = 0;
    long long anchor = nowNanos();
    long long chunks = 0;
    for (;;) {
        for (long i = 0; i < kChunkFrames; ++i, ++frame) {
            chunk[2 * i] = float(lz3test::sineSample(frame, gain * lz3test::kLeftLevel));
            chunk[2 * i + 1] = float(lz3test::sineSample(frame, gain * lz3test::kRightLevel));
        }
        if (!writeAll(fd, reinterpret_cast<const char*>(chunk), sizeof chunk))
            return errno == EPIPE ? 0 : 1;
        ++chunks;

        const long long due = anchor + chunks * kChunkNanos;
        const long long now = nowNanos();
        if (now > due + kReanchorNanos) {
            anchor = now;
            chunks = 0;
            continue;
        }
        const timespec until{time_t(due / 1000000000LL), long(due % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
}

// An independent witness of the machine's stalls during a real run: a thread at an
// audio server's real-time priority that sleeps kPeriodNanos at a time and logs each
// wake-up that came more than LATE_MS late. A break in the sound at such a moment may
// be the machine's doing; one where the witness woke on time is the plug-in's or the
// source's.
//
//   stall_witness LOG [LATE_MS]
//
// Appends to LOG, per late wake-up (LATE_MS 20 unless given):
//   stall MONOTONIC_NS MONOTONIC_RAW_NS LATE_NS
// with both clocks at the wake-up (native programs read CLOCK_MONOTONIC, Wine's
// performance counter CLOCK_MONOTONIC_RAW); the machine stalled in the LATE_NS before
// it. On SIGTERM or SIGINT it appends "end WAKEUPS MOST_LATE_NS REALTIME" (REALTIME 1
// when SCHED_FIFO was granted) and ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "realtime.h"

namespace {

constexpr long long kPeriodNanos = 2000000;
volatile std::sig_atomic_t stopping = 0;

long long clockNanos(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void stop(int)
{
    stopping = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const double lateMs = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (argc < 2 || argc > 3 || !(lateMs > 0.0)) {
        std::fprintf(stderr, "usage: stall_witness LOG [LATE_MS]\n");
        return 2;
    }
    std::FILE* log = std::fopen(argv[1], "a");
    if (log == nullptr) {
        std::fprintf(stderr, "stall_witness: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    struct sigaction action{};
    action.sa_handler = stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    const bool realtime = lz3test::becomeRealtime();

    const long long lateNanos = static_cast<long long>(lateMs * 1e6);
    long long due = clockNanos(CLOCK_MONOTONIC), mostLate = 0;
    unsigned long long wakeups = 0;
    while (!stopping) {
        due += kPeriodNanos;
        const timespec until{time_t(due / 1000000000LL), long(due % 1000000000LL)};
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
            continue;
        const long long now = clockNanos(CLOCK_MONOTONIC);
        const long long late = now - due;
        ++wakeups;
        if (late > mostLate)
            mostLate = late;
        if (late > lateNanos) {
            std::fprintf(log, "stall %lld %lld %lld\n", now, clockNanos(CLOCK_MONOTONIC_RAW), late);
            std::fflush(log);
            // The schedule starts afresh, so that one stall is logged once and not as
            // a burst of wake-ups that are all behind.
            due = now;
        }
    }
    std::fprintf(log, "end %llu %lld %d\n", wakeups, mostLate, realtime ? 1 : 0);
    std::fclose(log);
    return 0;
}

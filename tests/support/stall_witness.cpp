// An independent witness of the machine's stalls during a real run: one thread pinned to
// each processor, at an audio server's real-time priority, that sleeps kPeriodNanos at
// a time and logs each wake-up that came more than LATE_MS late. A break in the sound
// at such a moment may be the machine's doing; one where every witness woke on time is
// the plug-in's or the source's. One thread per processor, because a virtual machine's
// host can hold back one processor while the others run on: on this project's machines,
// with every core busy, each processor in turn stood still for 100 ms, which a single
// witness on another processor never saw.
//
//   stall_witness LOG [LATE_MS]
//
// Appends to LOG, per late wake-up (LATE_MS 20 unless given):
//   stall MONOTONIC_NS MONOTONIC_RAW_NS LATE_NS CPU
// with both clocks at the wake-up (native programs read CLOCK_MONOTONIC, Wine's
// performance counter CLOCK_MONOTONIC_RAW); processor CPU stalled in the LATE_NS before
// it. On SIGTERM or SIGINT it appends "end WAKEUPS MOST_LATE_NS REALTIME" (REALTIME 1
// when SCHED_FIFO was granted to every thread) and ends.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "realtime.h"

namespace {

constexpr long long kPeriodNanos = 2000000;
std::atomic<bool> stopping{false};  // lock-free, so the signal handler may set it

long long clockNanos(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void stop(int)
{
    stopping = true;
}

struct Tally {
    std::atomic<unsigned long long> wakeups{0};
    std::atomic<long long> mostLate{0};
    std::atomic<bool> realtime{true};
};

// The witness of one processor; fprintf locks the stream, so lines never mix.
void watch(int cpu, long long lateNanos, std::FILE* log, Tally& tally)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (!lz3test::becomeRealtime())
        tally.realtime = false;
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
            std::fprintf(log, "stall %lld %lld %lld %d\n", now, clockNanos(CLOCK_MONOTONIC_RAW), late, cpu);
            std::fflush(log);
            // The schedule starts afresh, so that one stall is logged once and not as
            // a burst of wake-ups that are all behind.
            due = now;
        }
    }
    tally.wakeups += wakeups;
    for (long long seen = tally.mostLate; mostLate > seen && !tally.mostLate.compare_exchange_weak(seen, mostLate);) {
    }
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

    const long long lateNanos = static_cast<long long>(lateMs * 1e6);
    const int cpus = int(sysconf(_SC_NPROCESSORS_ONLN));
    Tally tally;
    std::vector<std::thread> witnesses;
    for (int cpu = 0; cpu < cpus; ++cpu)
        witnesses.emplace_back(watch, cpu, lateNanos, log, std::ref(tally));
    for (std::thread& witness : witnesses)
        witness.join();
    std::fprintf(log, "end %llu %lld %d\n", tally.wakeups.load(), tally.mostLate.load(), tally.realtime ? 1 : 0);
    std::fclose(log);
    return 0;
}

// Run as an ordinary user: hands a thread of its own, idle like the capture thread
// before its device starts, to requestRealtimeFromRtkit and reads back from the kernel
// what scheduling that thread, and the calling thread, then have.
//
//   rtkit_thread_check granted|refused|unreachable
//
// granted: the call succeeds and the thread runs SCHED_RR (or FIFO) at a priority of at
// most the one asked for. refused and unreachable: the call fails and nothing changes
// scheduling; unreachable (no system bus) also leaves RLIMIT_RTTIME as it was. Always:
// the call writes nothing to stdout or stderr, the thread keeps its name, the calling
// thread stays SCHED_OTHER. Prints what it saw; exit 0 when all of it holds.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "rtkit_client.h"

namespace {

constexpr int kAskedPriority = 20;

std::string threadName(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
    std::FILE* const file = std::fopen(path, "r");
    if (file == nullptr)
        return "?";
    char name[32] = {};
    if (std::fgets(name, sizeof name, file) == nullptr)
        name[0] = '\0';
    std::fclose(file);
    name[std::strcspn(name, "\n")] = '\0';
    return name;
}

const char* policyName(int policy)
{
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_OTHER: return "OTHER";
    case SCHED_FIFO: return "FIFO";
    case SCHED_RR: return "RR";
    case SCHED_BATCH: return "BATCH";
    case SCHED_IDLE: return "IDLE";
    default: return "?";
    }
}

// What the kernel says of thread `tid`, not glibc's notion of a pthread_t.
struct Scheduling {
    int policy;
    int priority;
};

Scheduling schedulingOf(pid_t tid)
{
    sched_param param{};
    const int policy = sched_getscheduler(tid);
    if (policy < 0 || sched_getparam(tid, &param) != 0)
        return {-1, -1};
    return {policy & ~SCHED_RESET_ON_FORK, param.sched_priority};
}

bool realtime(int policy)
{
    return policy == SCHED_RR || policy == SCHED_FIFO;
}

std::string describe(rlim_t value)
{
    return value == RLIM_INFINITY ? "unlimited" : std::to_string(static_cast<unsigned long long>(value));
}

// Whatever the call writes to stdout or stderr goes to a file instead.
class Silence {
public:
    Silence()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        char path[] = "/tmp/rtkit-check-output.XXXXXX";
        file_ = mkstemp(path);
        unlink(path);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        dup2(file_, 1);
        dup2(file_, 2);
    }
    // Restores the streams and answers how many bytes were written meanwhile.
    long end()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        struct stat status {};
        fstat(file_, &status);
        close(file_);
        return static_cast<long>(status.st_size);
    }

private:
    int file_ = -1;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "granted" && mode != "refused" && mode != "unreachable") {
        std::fprintf(stderr, "usage: %s granted|refused|unreachable\n", argv[0]);
        return 2;
    }
    if (geteuid() == 0) {
        std::printf("FAIL: runs as root; the check is for an ordinary user\n");
        return 1;
    }
    // A desktop user has no real-time priority of its own (RLIMIT_RTPRIO 0), whatever
    // this process inherited.
    const rlimit noPriority{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &noPriority) != 0) {
        std::printf("FAIL: cannot lower RLIMIT_RTPRIO: %s\n", std::strerror(errno));
        return 1;
    }

    std::mutex mutex;
    std::condition_variable wake;
    pid_t tid = 0;
    bool done = false;
    std::thread idle([&] {
        pthread_setname_np(pthread_self(), "rtkit-probe");
        std::unique_lock<std::mutex> lock(mutex);
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        wake.notify_all();
        wake.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return tid != 0; });
    }
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));

    bool ok = true;
    auto require = [&](bool condition, const char* what) {
        if (!condition) {
            std::printf("FAIL: %s\n", what);
            ok = false;
        }
    };

    // The way the call site is reached: the direct request is refused.
    sched_param direct{};
    direct.sched_priority = kAskedPriority;
    const int directResult = pthread_setschedparam(idle.native_handle(), SCHED_FIFO, &direct);
    require(directResult == EPERM, "the direct SCHED_FIFO request is refused (EPERM)");
    require(schedulingOf(tid).policy == SCHED_OTHER, "the thread starts SCHED_OTHER");

    rlimit rttimeBefore{};
    getrlimit(RLIMIT_RTTIME, &rttimeBefore);
    const std::string nameBefore = threadName(tid);

    Silence silence;
    const bool granted = DISTRHO::requestRealtimeFromRtkit(idle.native_handle(), kAskedPriority);
    const long written = silence.end();

    const Scheduling after = schedulingOf(tid);
    const Scheduling caller = schedulingOf(self);
    const std::string nameAfter = threadName(tid);
    rlimit rttimeAfter{};
    getrlimit(RLIMIT_RTTIME, &rttimeAfter);

    std::printf("mode=%s result=%d thread=%d policy=%s priority=%d caller=%s name='%s'->'%s' "
                "rttime=%s/%s->%s/%s written=%ld\n",
                mode.c_str(), granted ? 1 : 0, static_cast<int>(tid), policyName(after.policy), after.priority,
                policyName(caller.policy), nameBefore.c_str(), nameAfter.c_str(),
                describe(rttimeBefore.rlim_cur).c_str(), describe(rttimeBefore.rlim_max).c_str(),
                describe(rttimeAfter.rlim_cur).c_str(), describe(rttimeAfter.rlim_max).c_str(), written);

    require(written == 0, "the call writes nothing");
    require(nameAfter == nameBefore, "the thread keeps its name");
    require(caller.policy == SCHED_OTHER, "the calling thread stays SCHED_OTHER");
    if (mode == "granted") {
        require(granted, "the call reports success");
        require(realtime(after.policy), "the thread runs SCHED_RR or SCHED_FIFO");
        require(after.priority >= 1 && after.priority <= kAskedPriority, "at a priority of 1 to the one asked");
        require(rttimeAfter.rlim_max != RLIM_INFINITY && rttimeAfter.rlim_cur <= rttimeAfter.rlim_max,
                "RLIMIT_RTTIME is limited");
    } else {
        require(!granted, "the call reports failure");
        require(after.policy == SCHED_OTHER, "the thread stays SCHED_OTHER");
    }
    if (mode == "unreachable")
        require(rttimeAfter.rlim_cur == rttimeBefore.rlim_cur && rttimeAfter.rlim_max == rttimeBefore.rlim_max,
                "RLIMIT_RTTIME is left as it was");

    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    idle.join();
    return ok ? 0 : 1;
}

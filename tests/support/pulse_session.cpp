/*
 * Drives a PulseAudio daemon and its tone writers as separate processes, by fork, exec and
 * signals. The constructor takes the daemon's PID from the session directory, and startServer
 * replaces it with a child of this process. That difference, kept in ownServer_, decides whether
 * the daemon may be waited for. Writers are children too, held by source name until stopWriter
 * ends and reaps them.
 */
#include "pulse_session.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lz3test {

namespace {

// Forks and executes; the child gets `deathSignal` when this process dies, so nothing
// it started outlives a crashed test.
pid_t spawn(const std::vector<std::string>& argv, int deathSignal = SIGTERM, bool quiet = false)
{
    // Built before the fork, so the child allocates nothing; the pointers borrow from argv, and
    // execv needs the closing null.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, deathSignal);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(args[0], args.data());
        // Reached when execv fails; _exit skips the parent's exit handlers and buffered output,
        // and 127 makes runProgram return false.
        _exit(127);
    }
    return pid;
}

// Gives the exit code, or -1 if a signal ended the child or it cannot be waited for.
int waitExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runQuiet(const std::vector<std::string>& argv)
{
    const pid_t pid = spawn(argv, SIGTERM, true);
    // A failed fork gives -1, which waitpid would take as any child and so could reap a writer.
    return pid > 0 && waitExit(pid) == 0;
}

}  // namespace

bool runProgram(const std::vector<std::string>& argv)
{
    const pid_t pid = spawn(argv);
    return pid > 0 && waitExit(pid) == 0;
}

bool aThreadPolls()
{
    // x86_64 system call numbers.
    constexpr long kPoll = 7;
    constexpr long kPpoll = 271;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream syscall(task.path() / "syscall");
        long number = -1;
        // A running thread's file holds a word instead of a number, so extraction fails and the
        // thread counts as not polling.
        if (syscall >> number && (number == kPoll || number == kPpoll))
            return true;
    }
    return false;
}

PulseSession::PulseSession()
{
    const char* dir = std::getenv("LZ3_PULSE_DIR");
    if (dir == nullptr) {
        ADD_FAILURE() << "run this test inside scripts/pulse_session.sh";
        return;
    }
    std::ifstream pidFile(std::string(dir) + "/pulse.pid");
    pidFile >> server_;
    if (server_ <= 0) {
        ADD_FAILURE() << "no daemon PID in " << dir << "/pulse.pid";
        return;
    }
    // Set last, so ready() stays false after either failure above.
    dir_ = dir;
}

PulseSession::~PulseSession()
{
    // A stopped process leaves SIGTERM pending, so waiting for a frozen daemon below would never
    // return.
    if (server_ > 0)
        kill(server_, SIGCONT);
    while (!writers_.empty())
        stopWriter(writers_.back().first);
    if (ownServer_) {
        kill(server_, SIGTERM);
        waitExit(server_);
    }
}

void PulseSession::addSource(const std::string& name, double gain)
{
    ASSERT_TRUE(runProgram({LZ3_SCRIPTS_DIR "/pulse_source.sh", "load", name})) << "cannot load source " << name;
    const pid_t writer = spawn({LZ3_SINE_WRITER, dir_ + "/" + name + ".fifo", std::to_string(gain)});
    ASSERT_GT(writer, 0);
    writers_.emplace_back(name, writer);
}

void PulseSession::removeSource(const std::string& name)
{
    // A failed assertion returns here, leaving the writer listed for the destructor to stop.
    ASSERT_TRUE(runProgram({LZ3_SCRIPTS_DIR "/pulse_source.sh", "unload", name})) << "cannot unload source " << name;
    stopWriter(name);
}

void PulseSession::stopWriter(const std::string& name)
{
    for (auto it = writers_.begin(); it != writers_.end(); ++it)
        if (it->first == name) {
            kill(it->second, SIGTERM);
            waitExit(it->second);
            writers_.erase(it);
            return;
        }
}

void PulseSession::freezeServer()
{
    kill(server_, SIGSTOP);
}

void PulseSession::thawServer()
{
    kill(server_, SIGCONT);
}

void PulseSession::killServer()
{
    kill(server_, SIGKILL);
    // waitpid works only on children, and the session's first daemon is not one.
    if (ownServer_)
        waitExit(server_);
    ownServer_ = false;
}

void PulseSession::startServer()
{
    ASSERT_FALSE(ownServer_) << "a daemon started by the test still runs";
    // SIGKILL if this process dies: a frozen daemon would not act on SIGTERM.
    server_ = spawn({LZ3_SCRIPTS_DIR "/pulse_daemon.sh", dir_}, SIGKILL);
    ASSERT_GT(server_, 0);
    // Set before the wait, so the destructor stops the daemon even if it never answers.
    ownServer_ = true;
    ASSERT_TRUE(waitFor([] { return runQuiet({"/usr/bin/pactl", "info"}); })) << "the new daemon does not answer";
}

}  // namespace lz3test

#include "pulse_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lz3test {

namespace {

// Forks and executes; the child gets SIGTERM when this process dies, so nothing it
// started outlives a crashed test.
pid_t spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool runProgram(const std::vector<std::string>& argv)
{
    const pid_t pid = spawn(argv);
    return pid > 0 && waitExit(pid) == 0;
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
    dir_ = dir;
}

PulseSession::~PulseSession()
{
    if (server_ > 0)
        kill(server_, SIGCONT);
    while (!writers_.empty())
        stopWriter(writers_.back().first);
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
}

}  // namespace lz3test

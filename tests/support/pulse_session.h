#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lz3test {

// The private PulseAudio daemon that scripts/pulse_session.sh runs around a test
// program, as that program drives it: virtual LZ-3 sources come and go (each a pipe
// source fed by its own sine_writer), and the daemon can be frozen or killed.
// Writers started here are stopped by the destructor, and end by themselves when
// the test program or the daemon dies.
class PulseSession {
public:
    PulseSession();  // fails the test if not run inside pulse_session.sh
    ~PulseSession();

    // Loads a pipe source described as an LZ-3 and starts its writer; `gain` scales
    // the tone (sine_writer) so that sources can be told apart.
    void addSource(const std::string& name, double gain = 1.0);
    // Unloads the source's module, as unplugging the device would, and stops its writer.
    void removeSource(const std::string& name);

    void freezeServer();  // SIGSTOP: the daemon keeps its sockets but answers nothing
    void thawServer();
    void killServer();
    // Starts a new daemon in the session, as after a killed one (or as a sound server
    // that comes up after the host), and returns once it answers. Stopped by the
    // destructor.
    void startServer();

    bool ready() const { return !dir_.empty(); }

private:
    void stopWriter(const std::string& name);

    std::string dir_;
    pid_t server_ = 0;
    bool ownServer_ = false;  // server_ was started here
    std::vector<std::pair<std::string, pid_t>> writers_;
};

// Runs a program with arguments and waits for it; true when it exited with 0.
bool runProgram(const std::vector<std::string>& argv);

// True while a thread of this process sits in poll or ppoll: with no device open, the
// device worker waiting for an audio server.
bool aThreadPolls();

}  // namespace lz3test

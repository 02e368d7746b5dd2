#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace lz3test {

// A Unix socket that relays each connection to another socket, as a server reached
// through it. Told to hold, it takes new connections but relays nothing for them: to
// the client, a server that answers on the connections it has and never on a new one.
// Its socket lies in a private folder under /tmp, whose path is short wherever the
// project lives (a socket's path must fit in 108 bytes).
class SocketRelay {
public:
    explicit SocketRelay(const std::string& target);  // fails the test on error
    ~SocketRelay();
    SocketRelay(const SocketRelay&) = delete;
    SocketRelay& operator=(const SocketRelay&) = delete;

    const std::string& path() const { return path_; }
    void holdNewConnections() { hold_ = true; }
    int heldConnections() const { return held_.load(); }

private:
    void relay();

    std::string folder_, path_, target_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> hold_{false};
    std::atomic<int> held_{0};
    std::thread thread_;
};

}  // namespace lz3test

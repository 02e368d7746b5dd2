/*
 * Stands between clients and a Unix socket server, copying bytes both ways. The constructor makes
 * a listening socket and a stop pipe, then starts one thread that polls these two and both ends of
 * each relayed connection. That thread alone owns the accepted connections and closes them as it
 * ends; the test's thread reaches it only through the atomic hold flag and count, and the stop
 * pipe. Setup errors are reported as test failures and leave no thread running.
 */
#include "socket_relay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lz3test {

namespace {

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with the 108 bytes Linux gives sun_path, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Everything `from` has now, written to `to`; false at the end of `from` or on an error.
bool pass(int from, int to)
{
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof(buffer));
    if (n <= 0)
        return false;
    for (ssize_t done = 0; done < n;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would by
        // default end the whole test process.
        const ssize_t written = send(to, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

SocketRelay::SocketRelay(const std::string& target) : target_(target)
{
    char folder[] = "/tmp/lz3relay.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "cannot make a folder for the relay's socket: " << std::strerror(errno);
        return;
    }
    folder_ = folder;
    path_ = folder_ + "/relay.sock";
    sockaddr_un address;
    if (!socketAddress(path_, address)) {
        ADD_FAILURE() << "socket path too long: " << path_;
        return;
    }
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || pipe(stopPipe_) != 0) {
        ADD_FAILURE() << "cannot listen on " << path_ << ": " << std::strerror(errno);
        return;
    }
    // Started last, as the thread uses the listener and the pipe at once; after an early return
    // above, thread_ stays unjoinable.
    thread_ = std::thread(&SocketRelay::relay, this);
}

SocketRelay::~SocketRelay()
{
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!write(stopPipe_[1], &stop, 1);
        // Joined before the descriptors are closed, since the thread still polls them until it
        // sees the byte.
        thread_.join();
    }
    for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            close(fd);
    if (!folder_.empty()) {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
}

// One thread for all connections: relayed pairs side by side, held ones kept open.
void SocketRelay::relay()
{
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    std::vector<int> held;
    for (;;) {
        // Rebuilt each round with revents at 0, so a poll interrupted by a signal finds nothing to
        // do. Pair i sits at 2 + 2i and 3 + 2i: pair 1 at 4 and 5.
        std::vector<pollfd> fds = {{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        std::vector<Pair> open;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& s = fds[3 + 2 * i];
            // A hang-up or error also sets revents; the read in pass() then fails or returns 0,
            // and both ends are closed.
            const bool alive = (c.revents == 0 || pass(pairs[i].client, pairs[i].server)) &&
                               (s.revents == 0 || pass(pairs[i].server, pairs[i].client));
            if (alive) {
                open.push_back(pairs[i]);
            } else {
                close(pairs[i].client);
                close(pairs[i].server);
            }
        }
        pairs.swap(open);
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            sockaddr_un address;
            // Checked after accepting, so a client still queued when the hold began is held too.
            if (client >= 0 && hold_.load()) {
                held.push_back(client);
                ++held_;
            } else if (client >= 0 && socketAddress(target_, address)) {
                const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                    pairs.push_back({client, server});
                } else {
                    close(client);
                    if (server >= 0)
                        close(server);
                }
            }
        }
    }
    for (const Pair& p : pairs) {
        close(p.client);
        close(p.server);
    }
    for (int fd : held)
        close(fd);
}

}  // namespace lz3test

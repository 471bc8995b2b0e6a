#include "SwitchingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "SandboxHarness.h"

namespace VorlE2e {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Moves what `from` has to `to`; false when either side has ended.
bool Pass(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    ssize_t sent = 0;
    while (sent < n) {
        const ssize_t m = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) return false;
        sent += m;
    }
    return true;
}

}  // namespace

SwitchingRelay::SwitchingRelay(int firstPort, int secondPort)
    : firstPort_(firstPort), secondPort_(secondPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the relay cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

SwitchingRelay::~SwitchingRelay() {
    stopping_.store(true);
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& thread : threads_)
        thread.join();
}

void SwitchingRelay::Switch() {
    switched_.store(true);
    ++generation_;
}

void SwitchingRelay::Restore() {
    switched_.store(false);
    ++generation_;
}

void SwitchingRelay::Accept() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_.load()) return;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back(
            [this, client, generation = generation_.load()] { Relay(client, generation); });
    }
}

void SwitchingRelay::Relay(int client, int generation) {
    const int server = ConnectLoopback(switched_.load() ? secondPort_ : firstPort_);
    if (server < 0) {
        ::close(client);
        return;
    }
    // After a change of server this connection belongs to the past: what
    // its server still sends passes, but its client's next request (the
    // switch comes only between requests) ends it, so the client opens a new
    // connection and meets the new server.
    while (!stopping_.load()) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, 20) < 0) break;
        if (fds[0].revents != 0) {
            if (generation_.load() != generation) {
                // Taken in and dropped, then an orderly close: the client
                // sees a kept-alive connection that died before any reply,
                // and sends the request again on a new one.
                char sink[16384];
                while (::recv(client, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                }
                ::shutdown(client, SHUT_WR);
                break;
            }
            if (!Pass(client, server)) break;
        }
        if (fds[1].revents != 0 && !Pass(server, client)) break;
    }
    ::close(server);
    ::close(client);
}

}  // namespace VorlE2e

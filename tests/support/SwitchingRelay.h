// A loopback TCP relay in front of two servers, for tests that need a
// server to turn untrustworthy between two requests of one client: new
// connections go to the first server until Switch(), then to the second.
// A connection made before the switch still passes what its server sends
// (a reply on its way), but is cut when its client starts another request,
// so that request goes out again on a new connection and meets the second
// server. Tests switch between requests, never while one is being sent.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VorlE2e {

class SwitchingRelay {
public:
    SwitchingRelay(int firstPort, int secondPort);
    ~SwitchingRelay();
    SwitchingRelay(const SwitchingRelay&) = delete;
    SwitchingRelay& operator=(const SwitchingRelay&) = delete;

    int port() const { return port_; }

    // New connections go to the second server from now on.
    void Switch();
    // Back to the first server for new connections.
    void Restore();

private:
    void Accept();
    void Relay(int client, int generation);

    const int firstPort_;
    const int secondPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> generation_{0};  // changes at every Switch and Restore
    std::atomic<bool> switched_{false};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace VorlE2e

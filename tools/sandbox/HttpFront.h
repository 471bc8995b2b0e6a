// The sandbox's HTTP(S) front: routes the API paths to SandboxApi, applies
// injected faults, records every API request, and serves the /_sandbox
// endpoints that tests and developers use to look inside.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Certificates.h"
#include "Faults.h"
#include "Limits.h"
#include "MemoryBudget.h"
#include "SandboxApi.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace VorlSandbox {

class HttpFront {
public:
    // Serves over TLS with `identity`, or plain HTTP when it is null.
    // Recorded requests are kept within `keepBytes`.
    HttpFront(SandboxApi& api, const ServerIdentity* identity, size_t keepBytes = kKeptBytes);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // False when the TLS set-up failed.
    bool Valid() const;

    // Binds and listens on host:port (port 0 picks one). Returns the port,
    // or -1. Connections made from here on wait until Serve runs.
    int Bind(const std::string& host, int port);

    // Answers requests until Stop; false when serving could not start.
    bool Serve();

    // Ends Serve and cuts injected delays short. Callable from any thread
    // (not from a signal handler), also before Serve has started.
    void Stop();

private:
    // Forgets users, orders, attributions, events, recorded requests and faults.
    void Reset(httplib::Response& res);
    // A POST route whose body is read under kMaxBodyBytes, declared or
    // chunked, and within the memory budget, and handed over whole.
    using BodyHandler =
        std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)>;
    void PostBounded(const std::string& pattern, const BodyHandler& handler);
    void HandleApi(const Endpoint& endpoint, const httplib::Request& req, const std::string& body,
                   httplib::Response& res);
    void ApplyFault(const Fault& fault, httplib::Response& res, Json& entry);
    // Logs the request's outcome and keeps it for /_sandbox/requests.
    void Record(Json entry);
    // Streams {"requests": [...], "dropped": N} of the kept entries of `path`
    // (all when empty), from a snapshot taken under the lock.
    void SendRequests(const std::string& path, httplib::Response& res);
    // Streams {"events": [...], "attributions": [...]}.
    void SendEvents(httplib::Response& res);
    // Streams {"orders": [...]}.
    void SendOrders(httplib::Response& res);
    // {"requests": {path: count}}: every API request since the start or the
    // last reset, also those no longer kept; cheap enough to poll.
    Json Stats() const;
    // Waits `ms`, or less when Stop comes first.
    void Pause(int ms);
    void AddRoutes();

    SandboxApi& api_;
    std::unique_ptr<httplib::Server> server_;
    FaultBook faults_;

    int listenSocket_ = -1;

    MemoryBudget budget_{kMemoryBudgetBytes};

    // A recorded request: its path and its entry as compact JSON text,
    // shared with the listings that are sending it.
    struct Recorded {
        std::string path;
        std::shared_ptr<const std::string> text;
    };
    mutable std::mutex recordMutex_;
    std::deque<Recorded> requests_;
    const size_t keepBytes_;
    size_t keptBytes_ = 0;
    uint64_t nextSequence_ = 1;
    uint64_t dropped_ = 0;
    std::map<std::string, uint64_t> counts_;

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    bool served_ = false;
};

}  // namespace VorlSandbox

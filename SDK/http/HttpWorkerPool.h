// The asynchronous HTTP client: a FIFO queue served by a fixed set of worker
// threads, each running one exchange at a time over its own reused connection.
//
// Lifecycle: requests posted before Start wait in the queue. Start runs once;
// a second Start is refused. Stop drops the queue, lets a running completion
// finish, lets a running exchange go on for the stop grace and then abandons
// it; the completion of an exchange that ends after Stop never runs. Stop is
// bounded: a worker whose completion still runs shortly after the grace is
// let go to end by itself. Stop called from a worker (inside a completion)
// does not wait for that worker, which ends by itself once its completion
// returns.
#pragma once

#include <memory>

#include "http/CurlExchange.h"
#include "http/HttpTypes.h"

namespace VorlSdk {

class HttpWorkerPool {
public:
    using Handler = std::function<void(const HttpRawResult&)>;

    HttpWorkerPool(size_t workerCount, const HttpTransportSettings& settings);
    // Stops the pool (see Stop).
    ~HttpWorkerPool();
    HttpWorkerPool(const HttpWorkerPool&) = delete;
    HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

    // Appends a request; its handler runs later on a worker thread. After
    // Stop the request is dropped and its handler never runs.
    void Enqueue(HttpRequest request, Handler handler);

    // Starts the workers; false (and nothing changes) when already started.
    // Returns at once: the transport's set-up and the workers' threads start
    // in the background, and what is posted meanwhile waits in the queue.
    bool Start();

    // Stops as described above and waits for the other workers to end.
    // Only the first call waits; later calls return at once.
    void Stop();

    // True once Stop has been called: queued and new requests will not run.
    bool IsStopped() const;

private:
    struct State;
    struct Worker;
    // Sets up the transport and starts the workers, on a thread of its own.
    static void Launch(const std::shared_ptr<State>& state);
    static void RunWorker(const std::shared_ptr<State>& state, Worker& worker);
    // Shared with the worker threads, so a worker that outlives the pool
    // object (one that stopped the pool itself) still has what it touches.
    std::shared_ptr<State> state_;
};

}  // namespace VorlSdk

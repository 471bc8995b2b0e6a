// The only place where the SDK touches HTTP. Posts a body without blocking
// the caller, logs the request and the reply, and turns every outcome into
// one HttpResp handed to the caller's completion exactly once, on one of the
// six worker threads of the process's HTTP pool.
#pragma once

#include <string>

#include "http/HttpTypes.h"
#include "http/HttpWorkerPool.h"

namespace VorlSdk {

class CVorlHttp {
public:
    // Queues a POST of `body` to `url` on the process's pool. `headers` null
    // selects the default list (content-type: application/x-www-form-urlencoded);
    // a given list replaces it and is read before the call returns. Any
    // thread may call it; it never blocks on the network.
    static void PostCallback(const std::string& url, const std::string& body,
                             HttpCompletion completion, const HeaderList* headers = nullptr);

    // The same on a pool of the caller's (tests and benchmarks).
    static void PostCallback(HttpWorkerPool& pool, const std::string& url, const std::string& body,
                             HttpCompletion completion, const HeaderList* headers = nullptr);

    // Starts the process's six workers; a second start is refused (false).
    static bool StartPool();
    // Stops the process's pool (queued requests dropped, see HttpWorkerPool).
    static void StopPool();
    // True once the process's pool was stopped: no request completes any more.
    static bool IsPoolStopped();

    // The reply envelope of one exchange: the server's code, msg and body,
    // or -502 / -501 with a diagnostic text.
    static HttpResp MakeResp(const HttpRawResult& raw);

private:
    static HttpWorkerPool& ProcessPool();
    // The handler the pool calls: logs the reply and calls the completion.
    static HttpWorkerPool::Handler HttpCallback(HttpCompletion completion, std::string url);
};

}  // namespace VorlSdk

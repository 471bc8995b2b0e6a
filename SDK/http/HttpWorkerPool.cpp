#include "http/HttpWorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/Log.h"

namespace VorlSdk {

namespace {
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

struct HttpWorkerPool::State {
    struct Job {
        HttpRequest request;
        Handler handler;
    };
    struct Worker {
        std::unique_ptr<CurlExchange> exchange;
        std::thread thread;
    };

    State(size_t count, const HttpTransportSettings& settings)
        : workerCount(count),
          share(std::make_shared<CurlShare>(settings)),
          stopGrace(settings.stopGrace) {}

    bool PastStopGrace() const { return stopping.load() && NowNs() >= stopDeadlineNs.load(); }

    const size_t workerCount;
    const std::shared_ptr<const CurlShare> share;
    const std::chrono::milliseconds stopGrace;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool started = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> stopDeadlineNs{0};
    std::vector<std::unique_ptr<Worker>> workers;
};

HttpWorkerPool::HttpWorkerPool(size_t workerCount, const HttpTransportSettings& settings)
    : state_(std::make_shared<State>(workerCount, settings)) {}

HttpWorkerPool::~HttpWorkerPool() { Stop(); }

void HttpWorkerPool::Enqueue(HttpRequest request, Handler handler) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping.load()) return;
        state_->queue.push_back(State::Job{std::move(request), std::move(handler)});
    }
    state_->wake.notify_one();
}

bool HttpWorkerPool::Start() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->started) {
        LOG(ERROR) << "HTTP worker pool already started; start refused.";
        return false;
    }
    state_->started = true;
    if (state_->stopping.load()) return true;
    for (size_t i = 0; i < state_->workerCount; ++i) {
        auto worker = std::make_unique<State::Worker>();
        worker->exchange = std::make_unique<CurlExchange>(state_->share);
        CurlExchange* exchange = worker->exchange.get();
        worker->thread = std::thread([state = state_, exchange] { RunWorker(state, *exchange); });
        state_->workers.push_back(std::move(worker));
    }
    return true;
}

void HttpWorkerPool::RunWorker(const std::shared_ptr<State>& state, CurlExchange& exchange) {
    for (;;) {
        State::Job job;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping.load() || !state->queue.empty(); });
            if (state->stopping.load()) return;
            job = std::move(state->queue.front());
            state->queue.pop_front();
        }
        std::optional<HttpRawResult> result =
            exchange.Post(job.request, [&] { return state->PastStopGrace(); });
        // An exchange that ends after the stop request has no completion.
        if (!result || state->stopping.load()) return;
        try {
            job.handler(*result);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        } catch (...) {
            std::cerr << "unknown exception in an HTTP completion" << '\n';
        }
    }
}

bool HttpWorkerPool::IsStopped() const { return state_->stopping.load(); }

void HttpWorkerPool::Stop() {
    State& state = *state_;
    if (state.stopRequested.exchange(true)) return;
    std::vector<State::Worker*> workers;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopDeadlineNs.store(NowNs() + std::chrono::nanoseconds(state.stopGrace).count());
        state.stopping.store(true);
        state.queue.clear();
        for (auto& w : state.workers)
            workers.push_back(w.get());
    }
    state.wake.notify_all();
    for (State::Worker* w : workers)
        w->exchange->Wake();
    const auto self = std::this_thread::get_id();
    for (State::Worker* w : workers) {
        if (w->thread.get_id() == self) {
            // A worker stopping the pool from its own completion ends by
            // itself once that completion returns.
            w->thread.detach();
        } else if (w->thread.joinable()) {
            w->thread.join();
        }
    }
}

}  // namespace VorlSdk

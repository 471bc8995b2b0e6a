#include "http/HttpWorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <system_error>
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

struct HttpWorkerPool::Worker {
    std::unique_ptr<CurlExchange> exchange;
    std::thread thread;
    bool ended = false;  // its thread has left its loop; guarded by the pool's mutex
};

struct HttpWorkerPool::State {
    struct Job {
        HttpRequest request;
        Handler handler;
    };

    State(size_t count, const HttpTransportSettings& transportSettings)
        : workerCount(count), settings(transportSettings), stopGrace(transportSettings.stopGrace) {}

    bool PastStopGrace() const { return stopping.load() && NowNs() >= stopDeadlineNs.load(); }

    const size_t workerCount;
    const HttpTransportSettings settings;
    const std::chrono::milliseconds stopGrace;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable workerEnded;
    std::deque<Job> queue;
    bool started = false;
    // Starts the workers, so that the thread calling Start (the game's, in
    // Init) does not wait for libcurl's and OpenSSL's set-up and six thread
    // starts before it can post its first requests; they wait in the queue.
    std::thread launcher;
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
    try {
        state_->launcher = std::thread([state = state_] { Launch(state); });
    } catch (const std::system_error& e) {
        LOG(ERROR) << "HTTP worker pool: no thread could be started: " << e.what();
    }
    return true;
}

void HttpWorkerPool::Launch(const std::shared_ptr<State>& state) {
    try {
        auto share = std::make_shared<const CurlShare>(state->settings);
        for (size_t i = 0; i < state->workerCount; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->exchange = std::make_unique<CurlExchange>(share);
            Worker* self = worker.get();
            std::lock_guard<std::mutex> lock(state->mutex);
            // Stop waits for this thread before it looks at the workers.
            if (state->stopping.load()) return;
            worker->thread = std::thread([state, self] { RunWorker(state, *self); });
            state->workers.push_back(std::move(worker));
        }
    } catch (const std::exception& e) {
        // The workers started so far serve the queue.
        LOG(ERROR) << "HTTP worker pool: not every worker could start: " << e.what();
    } catch (...) {
        LOG(ERROR) << "HTTP worker pool: not every worker could start";
    }
}

void HttpWorkerPool::RunWorker(const std::shared_ptr<State>& state, Worker& worker) {
    struct EndMark {
        State& state;
        Worker& worker;
        ~EndMark() {
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                worker.ended = true;
            }
            state.workerEnded.notify_all();
        }
    } endMark{*state, worker};
    CurlExchange& exchange = *worker.exchange;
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
    std::thread launcher;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopDeadlineNs.store(NowNs() + std::chrono::nanoseconds(state.stopGrace).count());
        state.stopping.store(true);
        state.queue.clear();
        launcher.swap(state.launcher);
    }
    state.wake.notify_all();
    // No worker is added once the launcher has ended.
    if (launcher.joinable()) launcher.join();
    std::vector<Worker*> workers;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (auto& w : state.workers)
            workers.push_back(w.get());
    }
    for (Worker* w : workers)
        w->exchange->Wake();
    const auto self = std::this_thread::get_id();
    // A running exchange is abandoned at the stop grace; a completion that
    // runs on (the game's callback blocking a worker) gets a little more,
    // then its worker is let go to end by itself, so Stop is bounded.
    const auto deadline =
        std::chrono::steady_clock::now() + state.stopGrace + std::chrono::milliseconds(500);
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.workerEnded.wait_until(lock, deadline, [&] {
            for (Worker* w : workers) {
                if (!w->ended && w->thread.get_id() != self) return false;
            }
            return true;
        });
        for (Worker* w : workers) {
            // A worker stopping the pool from its own completion ends by
            // itself once that completion returns.
            if (w->thread.get_id() == self || !w->ended) {
                if (w->thread.get_id() != self)
                    LOG(WARNING) << "HTTP worker still busy at stop; it ends on its own";
                if (w->thread.joinable()) w->thread.detach();
            }
        }
    }
    for (Worker* w : workers) {
        if (w->thread.joinable()) w->thread.join();
    }
}

}  // namespace VorlSdk

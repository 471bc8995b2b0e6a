#include "utils/SerialWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "utils/Guarded.h"
#include "utils/Log.h"

namespace VorlSdk {

struct SerialWorker::State {
    explicit State(const char* workerName) : name(workerName) {}

    const char* const name;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> queue;
    bool running = false;  // a task is being run
    bool stopped = false;
    bool ended = false;  // the thread has left its loop
    std::thread thread;

    void Run();
};

SerialWorker::SerialWorker(const char* name) : state_(std::make_shared<State>(name)) {}

SerialWorker::~SerialWorker() { Stop(); }

bool SerialWorker::Post(Task task) {
    State& state = *state_;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.stopped) return false;
        if (!state.thread.joinable()) {
            try {
                state.thread = std::thread([shared = state_] { shared->Run(); });
            } catch (const std::system_error& e) {
                LOG(ERROR) << state.name << ": no thread could be started: " << e.what();
                return false;
            }
        }
        state.queue.push_back(std::move(task));
    }
    state.changed.notify_all();
    return true;
}

bool SerialWorker::Drain(std::chrono::milliseconds timeout) {
    if (IsWorkerThread()) return false;
    State& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    return state.changed.wait_for(lock, timeout,
                                  [&state] { return state.queue.empty() && !state.running; });
}

bool SerialWorker::Stop(std::chrono::milliseconds timeout) {
    State& state = *state_;
    std::thread thread;
    std::deque<Task> dropped;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.stopped = true;
        dropped.swap(state.queue);
        state.changed.notify_all();
        const bool self = state.thread.get_id() == std::this_thread::get_id();
        if (state.thread.joinable() && !self)
            state.changed.wait_for(lock, timeout, [&state] { return state.ended; });
        ended = state.ended;
        thread.swap(state.thread);
    }
    // Dropped tasks go without the lock: what they hold may post again.
    dropped.clear();
    if (!thread.joinable()) return true;
    if (ended) {
        thread.join();
        return true;
    }
    thread.detach();
    return false;
}

bool SerialWorker::IsWorkerThread() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->thread.get_id() == std::this_thread::get_id();
}

void SerialWorker::State::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopped || !queue.empty(); });
        if (stopped) break;
        Task task = std::move(queue.front());
        queue.pop_front();
        running = true;
        lock.unlock();
        Guarded(name, task);
        task = nullptr;  // what the task holds goes before the worker is idle
        lock.lock();
        running = false;
        changed.notify_all();
    }
    ended = true;
    changed.notify_all();
}

}  // namespace VorlSdk

// One background thread that runs tasks one after another, in the order they
// were posted. It keeps slow but short work (a file flushed to disk) off the
// threads that must not wait for it, such as the game's event pump, while
// keeping that work in order.
//
// The thread starts with the first task. A task that throws is logged and
// the next one runs. Drain waits, for a bounded time, until every task
// posted so far has run; after Stop nothing runs any more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace VorlSdk {

class SerialWorker {
public:
    using Task = std::function<void()>;

    explicit SerialWorker(const char* name);
    // Stops and joins; tasks still queued are dropped.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues a task; false (and the task dropped) once stopped, or when no
    // thread can be started. Any thread may post, a task too.
    bool Post(Task task);

    // Waits until the queue is empty and no task runs, or `timeout` passes;
    // true when everything posted before the call has run. Called from a task
    // it answers at once (a task cannot wait for itself).
    bool Drain(std::chrono::milliseconds timeout);

    // Drops what is queued and lets a running task finish; later posts are
    // refused. Called from a task, it does not wait for that task.
    void Stop();

    // True on the worker's own thread.
    bool IsWorkerThread() const;

private:
    void Run();

    const char* name_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    bool running_ = false;  // a task is being run
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace VorlSdk

// One background thread that runs tasks one after another, in the order they
// were posted. It keeps slow but short work (a file flushed to disk) off the
// threads that must not wait for it, such as the game's event pump, while
// keeping that work in order.
//
// The thread starts with the first task. A task that throws is logged and
// the next one runs. Drain waits, for a bounded time, until every task
// posted so far has run; after Stop nothing new runs any more.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace VorlSdk {

class SerialWorker {
public:
    using Task = std::function<void()>;

    explicit SerialWorker(const char* name);
    // Stops (see Stop, without a wait for a running task).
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

    // Drops what is queued and refuses later posts. A running task gets up
    // to `timeout` to finish; one that takes longer is left to end on its
    // own, its thread let go, so Stop never waits longer than that. Called
    // from a task, it does not wait for that task. True when the thread has
    // ended.
    bool Stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

    // True on the worker's own thread.
    bool IsWorkerThread() const;

private:
    struct State;
    // Shared with the thread, so a thread let go by Stop still has what it touches.
    std::shared_ptr<State> state_;
};

}  // namespace VorlSdk

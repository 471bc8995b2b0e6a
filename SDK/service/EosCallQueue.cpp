/*
 * Tasks enter under one mutex and leave by swapping out the whole deque, so none is run or
 * destroyed under the lock. An atomic flag mirrors whether work is queued, and the stall watch
 * hears of each accepted post and each drain.
 */
#include "service/EosCallQueue.h"

#include <utility>

namespace VorlSdk {

bool EosCallQueue::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
        queued_.store(true, std::memory_order_release);
        // Under the lock, so a pump that takes the task meanwhile stops the
        // clock after it started.
        watch_.Waiting();
    }
    return true;
}

std::deque<EosCallQueue::Task> EosCallQueue::TakeAll() {
    std::deque<Task> taken;
    // A post racing with this look outside the lock may be missed; a later call takes it.
    if (!queued_.load(std::memory_order_acquire)) return taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(tasks_);
        queued_.store(false, std::memory_order_relaxed);
        watch_.Drained();
    }
    return taken;
}

std::deque<EosCallQueue::Task> EosCallQueue::Close() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
        queued_.store(false, std::memory_order_relaxed);
    }
    watch_.Stop();
    return dropped;
}

bool EosCallQueue::IsClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
void EosCallQueue::ResetForTesting() {
    // Declared before the lock, so the old tasks are destroyed after it is released.
    std::deque<Task> dropped;
    watch_.ResetForTesting();
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    dropped.swap(tasks_);
    queued_.store(false, std::memory_order_relaxed);
}
#endif

}  // namespace VorlSdk

#include "utils/SerialWorker.h"

#include <system_error>

#include "utils/Guarded.h"
#include "utils/Log.h"

namespace VorlSdk {

SerialWorker::SerialWorker(const char* name) : name_(name) {}

SerialWorker::~SerialWorker() { Stop(); }

bool SerialWorker::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error& e) {
                LOG(ERROR) << name_ << ": no thread could be started: " << e.what();
                return false;
            }
        }
        queue_.push_back(std::move(task));
    }
    changed_.notify_all();
    return true;
}

bool SerialWorker::Drain(std::chrono::milliseconds timeout) {
    if (IsWorkerThread()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

void SerialWorker::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        queue_.clear();
        thread.swap(thread_);
    }
    changed_.notify_all();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

bool SerialWorker::IsWorkerThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.get_id() == std::this_thread::get_id();
}

void SerialWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        if (stopped_) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        Guarded(name_, task);
        task = nullptr;  // what the task holds goes before the worker is idle
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace VorlSdk

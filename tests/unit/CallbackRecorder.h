// Records what the SDK hands a game's ResultCallback. The callback is a plain
// function pointer that cannot carry state, so the recorder in scope is the
// one the shared function `Callback()` reports to; at most one is in scope.
// Only the public header is needed, so tests of the shared library use it too.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorlsdk/VorlSdk.h"

namespace VorlSdk::test {

class CallbackRecorder {
public:
    struct Call {
        int code = 0;
        std::wstring message;
        std::wstring data;
        std::thread::id thread;
    };

    CallbackRecorder() { Active().store(this); }
    ~CallbackRecorder() { Active().store(nullptr); }
    CallbackRecorder(const CallbackRecorder&) = delete;
    CallbackRecorder& operator=(const CallbackRecorder&) = delete;

    // The callback to hand the SDK.
    static VorlProxy::ResultCallback Callback() { return &OnResult; }

    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    Call At(size_t i) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.at(i);
    }
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    // Waits until `count` calls have arrived, running `pump` (an event pump,
    // say) between looks; false when they did not come in time.
    bool WaitFor(size_t count, const std::function<void()>& pump = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(mutex_);
        while (calls_.size() < count) {
            if (std::chrono::steady_clock::now() >= end) return false;
            if (pump) {
                lock.unlock();
                pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                lock.lock();
            } else {
                changed_.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
        return true;
    }

private:
    static std::atomic<CallbackRecorder*>& Active() {
        static std::atomic<CallbackRecorder*> active{nullptr};
        return active;
    }
    static void OnResult(int code, std::wstring message, std::wstring data) {
        CallbackRecorder* recorder = Active().load();
        if (recorder == nullptr) {
            ADD_FAILURE() << "a callback arrived with no recorder in scope: " << code;
            return;
        }
        // Notified under the lock: a waiter that returns may end the
        // recorder, so nothing may touch it after the lock is let go.
        std::lock_guard<std::mutex> lock(recorder->mutex_);
        recorder->calls_.push_back(
            Call{code, std::move(message), std::move(data), std::this_thread::get_id()});
        recorder->changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

}  // namespace VorlSdk::test

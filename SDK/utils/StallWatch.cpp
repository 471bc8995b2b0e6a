#include "utils/StallWatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "utils/Log.h"

namespace VorlSdk {

namespace {

int64_t NowMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // 0 means "nothing waits".
    return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

struct StallWatch::State {
    State(std::string text, std::chrono::milliseconds wait)
        : warning(std::move(text)), limit(wait) {}

    const std::string warning;
    const std::chrono::milliseconds limit;
    // When the waiting began (steady clock, ms), 0 while nothing waits.
    std::atomic<int64_t> since{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    std::thread thread;

    void Run();
};

StallWatch::StallWatch(std::string warning, std::chrono::milliseconds limit)
    : state_(std::make_shared<State>(std::move(warning), limit)) {}

StallWatch::~StallWatch() { Stop(); }

void StallWatch::Waiting() {
    State& state = *state_;
    int64_t idle = 0;
    // Only the first wait of a stall goes further; the pump's next frame
    // takes it, so this is rare.
    if (!state.since.compare_exchange_strong(idle, NowMs())) return;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.stopped) return;
        if (!state.thread.joinable()) {
            try {
                state.thread = std::thread([shared = state_] { shared->Run(); });
            } catch (const std::system_error&) {
                return;  // no warning then; nothing else depends on it
            }
        }
    }
    state.changed.notify_all();
}

void StallWatch::Drained() { state_->since.store(0); }

void StallWatch::Stop() {
    State& state = *state_;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopped = true;
        thread.swap(state.thread);
    }
    state.changed.notify_all();
    if (thread.joinable()) thread.join();
}

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
void StallWatch::ResetForTesting() {
    Stop();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopped = false;
    state_->since.store(0);
}
#endif

void StallWatch::State::Run() {
    int64_t warnedFor = 0;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped) {
        const int64_t began = since.load();
        if (began == 0 || began == warnedFor) {
            // The next stall's first wait wakes this thread.
            changed.wait(lock);
            continue;
        }
        const int64_t due = began + limit.count();
        const int64_t now = NowMs();
        if (now < due) {
            changed.wait_for(lock, std::chrono::milliseconds(due - now));
            continue;
        }
        warnedFor = began;
        lock.unlock();
        LOG(WARNING) << warning;
        lock.lock();
    }
}

}  // namespace VorlSdk

#include "utils/LogRelay.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace VorlSdk {

struct LogRelay::State {
    struct Line {
        int level;
        std::string text;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const Sink> sink;
    std::deque<Line> waiting;
    uint64_t droppedSinceNote = 0;  // dropped since the last note went out
    uint64_t droppedInAll = 0;
    // Each start and each stop moves it on; a thread serves while it holds
    // the number it was started with.
    uint64_t run = 0;
    bool active = false;   // the current thread takes lines
    bool handing = false;  // the current thread is handing lines over
    std::thread thread;

    static void Run(const std::shared_ptr<State>& state, uint64_t myRun);
};

LogRelay& LogRelay::Instance() {
    // Never destroyed: threads that the SDK does not join may log while the
    // process exits.
    static LogRelay* const relay = new LogRelay();
    return *relay;
}

LogRelay::LogRelay() : state_(std::make_shared<State>()) {}

LogRelay::~LogRelay() { Stop(std::chrono::milliseconds(0)); }

void LogRelay::SetSink(Sink sink) {
    State& state = *state_;
    auto shared = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::deque<State::Line> dropped;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.sink = std::move(shared);
        if (!state.sink) {
            dropped.swap(state.waiting);
            state.droppedSinceNote = 0;
            return;
        }
        if (state.active) return;
        // A thread that Stop let go ends on its own.
        if (state.thread.joinable()) state.thread.detach();
        try {
            const uint64_t myRun = ++state.run;
            state.thread = std::thread(&State::Run, state_, myRun);
            state.active = true;
        } catch (const std::system_error&) {
            // No thread: lines are dropped until a later SetSink starts one.
        }
    }
}

bool LogRelay::HasSink() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->sink != nullptr;
}

void LogRelay::Push(int level, std::string line) {
    State& state = *state_;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.sink || !state.active) return;
        if (state.waiting.size() >= kMaxWaitingLines) {
            ++state.droppedSinceNote;
            ++state.droppedInAll;
            return;
        }
        state.waiting.push_back({level, std::move(line)});
    }
    state.changed.notify_all();
}

uint64_t LogRelay::DroppedLines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->droppedInAll;
}

bool LogRelay::Stop(std::chrono::milliseconds timeout) {
    State& state = *state_;
    std::thread thread;
    bool delivered = false;
    bool busy = false;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        if (!state.active) return state.waiting.empty();
        // The game's callback may itself end the SDK: its own thread cannot
        // wait for itself.
        const bool self = state.thread.get_id() == std::this_thread::get_id();
        if (!self) {
            state.changed.wait_for(lock, timeout,
                                   [&state] { return state.waiting.empty() && !state.handing; });
        }
        delivered = state.waiting.empty() && !state.handing;
        busy = self || state.handing;
        ++state.run;
        state.active = false;
        state.handing = false;
        state.waiting.clear();
        thread.swap(state.thread);
    }
    state.changed.notify_all();
    // An idle thread ends at once; one inside the game's callback is let go
    // and ends when the callback returns.
    if (busy) {
        thread.detach();
    } else {
        thread.join();
    }
    return delivered;
}

void LogRelay::State::Run(const std::shared_ptr<State>& state, uint64_t myRun) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->run != myRun || !state->waiting.empty(); });
        if (state->run != myRun) return;
        std::deque<Line> batch;
        batch.swap(state->waiting);
        const uint64_t dropped = state->droppedSinceNote;
        state->droppedSinceNote = 0;
        const std::shared_ptr<const Sink> sink = state->sink;
        state->handing = true;
        lock.unlock();
        auto hand = [&sink](int level, const std::string& text) {
            try {
                (*sink)(level, text);
            } catch (...) {
                // The game's callback threw: that line is lost, the next one goes.
            }
        };
        if (sink) {
            for (const Line& line : batch)
                hand(line.level, line.text);
            if (dropped > 0) {
                hand(kDropNoteLevel, std::to_string(dropped) +
                                         " log lines were dropped: the log callback fell behind");
            }
        }
        batch.clear();
        lock.lock();
        if (state->run == myRun) state->handing = false;
        state->changed.notify_all();
    }
}

}  // namespace VorlSdk

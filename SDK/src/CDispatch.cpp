#include "src/CDispatch.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "utils/Guarded.h"

namespace VorlSdk {

namespace {

struct Answer {
    vorl_callback callback;
    void* user;
    int code;
    std::string message;
    std::string data;
};

struct DispatchState {
    std::mutex mutex;
    int mode = VORL_DISPATCH_IMMEDIATE;
    bool closed = false;
    std::deque<Answer> queue;
};

DispatchState& State() {
    static DispatchState* const state = new DispatchState();
    return *state;
}

void Call(const Answer& answer) {
    Guarded("the game's callback", [&] {
        answer.callback(answer.code, answer.message.c_str(), answer.data.c_str(), answer.user);
    });
}

}  // namespace

bool CDispatch::SetMode(int mode) {
    if (mode != VORL_DISPATCH_IMMEDIATE && mode != VORL_DISPATCH_ON_UPDATE) return false;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().mode = mode;
    return true;
}

void CDispatch::Deliver(vorl_callback callback, void* user, int code, const std::string& message,
                        const std::string& data) noexcept {
    if (callback == nullptr) return;
    Guarded("the C layer's delivery", [&] {
        Answer answer{callback, user, code, message, data};
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (State().closed) return;
            if (State().mode == VORL_DISPATCH_ON_UPDATE) {
                State().queue.push_back(std::move(answer));
                return;
            }
        }
        Call(answer);
    });
}

void CDispatch::Update(const std::function<void()>& tick) noexcept {
    Guarded("the C layer's delivery", [&tick] {
        std::deque<Answer> due;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            due.swap(State().queue);
        }
        if (tick) tick();
        for (const Answer& answer : due) {
            {
                // A callback may have called vorl_exit: the rest is dropped.
                std::lock_guard<std::mutex> lock(State().mutex);
                if (State().closed) return;
            }
            Call(answer);
        }
    });
}

void CDispatch::Close() noexcept {
    std::deque<Answer> dropped;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().closed = true;
    dropped.swap(State().queue);
}

void CDispatch::ResetForTesting() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().mode = VORL_DISPATCH_IMMEDIATE;
    State().closed = false;
    State().queue.clear();
}

}  // namespace VorlSdk

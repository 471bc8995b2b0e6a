#include "src/CDispatch.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "src/ExitGate.h"
#include "utils/Guarded.h"
#include "utils/StallWatch.h"

namespace VorlSdk {

namespace {

struct Answer {
    vorl_callback callback;
    void* user;
    uint64_t generation;
    int code;
    std::string message;
    std::string data;
};

struct DispatchState {
    std::mutex mutex;
    int mode = VORL_DISPATCH_IMMEDIATE;
    std::deque<Answer> queue;
    // A game that chose delivery on update and never calls vorl_update hears
    // nothing, not even Init's answer: the log says so.
    StallWatch watch{CDispatch::kStallWarning, kPumpStallLimit};
};

DispatchState& State() {
    static DispatchState* const state = new DispatchState();
    return *state;
}

// Hands one answer to the game, unless Exit ended its generation.
void Call(const Answer& answer) {
    const GateDelivery delivery(answer.generation);
    if (!delivery) return;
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

void CDispatch::Deliver(vorl_callback callback, void* user, uint64_t generation, int code,
                        const std::string& message, const std::string& data) noexcept {
    if (callback == nullptr) return;
    Guarded("the C layer's delivery", [&] {
        Answer answer{callback, user, generation, code, message, data};
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (State().mode == VORL_DISPATCH_ON_UPDATE) {
                State().queue.push_back(std::move(answer));
                State().watch.Waiting();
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
            State().watch.Drained();
        }
        if (tick) tick();
        // A callback may call vorl_exit: the answers of the generation it
        // ends are dropped from then on.
        for (const Answer& answer : due)
            Call(answer);
    });
}

void CDispatch::DropQueued() noexcept {
    std::deque<Answer> dropped;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        dropped.swap(State().queue);
        State().watch.Drained();
    }
    Guarded("the C layer's exit", [] { State().watch.Stop(); });
}

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
void CDispatch::ResetForTesting() {
    State().watch.ResetForTesting();
    std::lock_guard<std::mutex> lock(State().mutex);
    State().mode = VORL_DISPATCH_IMMEDIATE;
    State().queue.clear();
}
#endif

}  // namespace VorlSdk

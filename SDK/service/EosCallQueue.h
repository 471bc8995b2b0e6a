// The way every EOS call after Init reaches the platform's thread. The
// vendor's SDK is single-threaded: once the platform exists, every call must
// come from the thread that ticks it. So any thread posts the work that
// calls EOS here, and the event pump (FPlatform::Update, inside the game's
// UpdateSDKEvent) runs what was posted before it, in order, just before it
// ticks. Work posted from inside a tick runs at the next pump.
//
// Exit closes the queue for good: a post is refused from then on, and the
// caller answers for itself.
//
// Work that waits longer than kPumpStallLimit for the pump is logged once
// (a game that never pumps would otherwise wait for its login in silence).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "utils/StallWatch.h"

namespace VorlSdk {

class EosCallQueue {
public:
    using Task = std::function<void()>;

    // The warning logged when work has waited kPumpStallLimit for the pump.
    static constexpr char kStallWarning[] =
        "UpdateSDKEvent (vorl_update) has not been called for 5 s: EOS work waits for it (the "
        "Epic login, a checkout, a redeem); call it every frame";

    // Queues `task`; false (and the task dropped) once closed. Any thread.
    bool Post(Task task);

    // Takes everything queued so far, oldest first. Cheap when nothing is:
    // the pump asks every frame.
    std::deque<Task> TakeAll();

    // Refuses every later post, and stops watching for a stalled pump. What
    // is still queued is handed back, for the caller to drop outside any
    // lock of its own.
    std::deque<Task> Close();

    bool IsClosed() const;

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
    // Open and empty again (tests only).
    void ResetForTesting();
#endif

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    std::atomic<bool> queued_{false};  // tasks_ is not empty
    bool closed_ = false;
    StallWatch watch_{kStallWarning, kPumpStallLimit};
};

}  // namespace VorlSdk

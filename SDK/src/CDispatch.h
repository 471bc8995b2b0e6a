// Delivery of the C layer's answers. By default an answer goes to the game's
// C callback at once, on the thread that produced it; a game that asked for
// delivery on update gets every answer queued and handed over inside
// vorl_update, on its own thread, in the order the answers arrived. Either
// way an answer passes the exit gate (ExitGate) as it is handed over: one of
// a generation that Exit ended is dropped, so nothing reaches the game after
// vorl_exit returns, while an export called afterwards (Init's -402) is
// answered as usual.
//
// An answer that waits longer than kPumpStallLimit for vorl_update is
// logged once (kStallWarning).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vorlsdk/vorlsdk_c.h"

namespace VorlSdk {

class CDispatch {
public:
    // The warning logged when an answer has waited kPumpStallLimit for vorl_update.
    static constexpr char kStallWarning[] =
        "vorl_update has not been called for 5 s: a result waits for it "
        "(VORL_DISPATCH_ON_UPDATE delivers results only inside vorl_update); call it every frame";

    // VORL_DISPATCH_IMMEDIATE or VORL_DISPATCH_ON_UPDATE; false for another mode.
    static bool SetMode(int mode);

    // Delivers one answer of exit generation `generation`, or queues it in
    // the on-update mode. Never throws; what the callback throws stays here.
    static void Deliver(vorl_callback callback, void* user, uint64_t generation, int code,
                        const std::string& message, const std::string& data) noexcept;

    // Runs `tick`, then hands over, in order and on this thread, what was
    // queued before the call; answers that arrive meanwhile, the tick's
    // own among them, wait for the next call.
    static void Update(const std::function<void()>& tick) noexcept;

    // Drops what is queued (at exit: answers of the generation it ended),
    // and stops watching for a stalled vorl_update for good.
    static void DropQueued() noexcept;

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
    // Back to immediate delivery with an empty queue (tests only).
    static void ResetForTesting();
#endif
};

}  // namespace VorlSdk

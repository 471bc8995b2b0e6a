// Delivery of the C layer's answers. By default an answer goes to the game's
// C callback at once, on the thread that produced it; a game that asked for
// delivery on update gets every answer queued and handed over inside
// vorl_update, on its own thread, in the order the answers arrived. After
// vorl_exit nothing is delivered and the queue is freed.
#pragma once

#include <functional>
#include <string>

#include "vorlsdk/vorlsdk_c.h"

namespace VorlSdk {

class CDispatch {
public:
    // VORL_DISPATCH_IMMEDIATE or VORL_DISPATCH_ON_UPDATE; false for another mode.
    static bool SetMode(int mode);

    // Delivers one answer, or queues it in the on-update mode. Never throws;
    // what the callback throws stays here.
    static void Deliver(vorl_callback callback, void* user, int code, const std::string& message,
                        const std::string& data) noexcept;

    // Runs `tick`, then hands over, in order and on this thread, what was
    // queued before the call; answers that arrive meanwhile, the tick's
    // own among them, wait for the next call.
    static void Update(const std::function<void()>& tick) noexcept;

    // Drops what is queued; nothing is delivered from now on.
    static void Close() noexcept;

    // Back to immediate delivery with an empty, open queue (tests only).
    static void ResetForTesting();
};

}  // namespace VorlSdk

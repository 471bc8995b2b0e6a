// Control of the EOS simulator, for tests and tools that drive it directly.
// Every function is safe from any thread and never throws.
//
// The simulator is the EOS library of test builds (libEOSSDK-Linux-Shipping.so,
// EOSSDK-Win64-Shipping.dll), so these functions cross a library's boundary:
// the library exports them with C linkage and plain types beside the EOS
// functions, and the C++ forms below wrap them in the caller's own code.
//
// The world (accounts with their exchange codes, tokens and entitlements,
// the store's offers, transactions, forced failures) has the format of the
// state file named by VORL_EOS_SIM_STATE; see SimWorld.h.
#pragma once

#include <cstddef>
#include <string>

#include "eos_logging.h"

#if defined(_WIN32)
// The library's module-definition file lists them with the EOS functions.
#define VORL_EOS_SIM_API
#else
#define VORL_EOS_SIM_API __attribute__((visibility("default")))
#endif

extern "C" {

// 1 when `json` (`length` bytes) was a world and replaced the current one.
VORL_EOS_SIM_API int VorlEosSim_LoadWorld(const char* json, size_t length);
// The length of the world's JSON; the text is copied to `buffer` only when
// `capacity` holds it (no terminating NUL).
VORL_EOS_SIM_API size_t VorlEosSim_WorldJson(char* buffer, size_t capacity);
VORL_EOS_SIM_API void VorlEosSim_Reset(void);
VORL_EOS_SIM_API size_t VorlEosSim_PendingCompletions(void);
VORL_EOS_SIM_API size_t VorlEosSim_OutstandingCopies(void);
VORL_EOS_SIM_API void VorlEosSim_EmitLog(EOS_ELogLevel level, const char* category,
                                         const char* message);
VORL_EOS_SIM_API void VorlEosSim_SetStrictThreadRule(int strict);

}  // extern "C"

namespace EosSim {

// Replaces the world with a JSON text in the state-file format. Tokens that
// an account lacks are made now. With a state file in use, the file is
// rewritten. False, and the world unchanged, when the text is not a world.
inline bool LoadWorld(const std::string& json) {
    return VorlEosSim_LoadWorld(json.data(), json.size()) != 0;
}

// The current world as compact JSON, with made tokens and transactions.
inline std::string WorldJson() {
    std::string text;
    // Another thread may grow the world between the two calls.
    for (;;) {
        text.resize(VorlEosSim_WorldJson(nullptr, 0));
        const size_t length = VorlEosSim_WorldJson(text.data(), text.size());
        if (length <= text.size()) {
            text.resize(length);
            return text;
        }
    }
}

// Back to the state of a fresh process: empty world, no state file, EOS not
// initialised, no log callback, every platform released with its pending
// completions dropped, no platform thread, the build's strictness. Handles handed out before stay
// safe to pass in (calls on them fail cleanly); copies handed out before may still be released.
inline void Reset() { VorlEosSim_Reset(); }

// Completions queued on live platforms that no tick has run yet.
inline size_t PendingCompletions() { return VorlEosSim_PendingCompletions(); }

// Copies (ID tokens, auth tokens, transactions, entitlements, catalogue
// items) handed out and not yet released.
inline size_t OutstandingCopies() { return VorlEosSim_OutstandingCopies(); }

// Sends one message through the registered log callback, filtered by the
// log level exactly like the simulator's own messages.
inline void EmitLog(EOS_ELogLevel level, const std::string& category, const std::string& message) {
    VorlEosSim_EmitLog(level, category.c_str(), message.c_str());
}

// How a call that breaks EOS's one-thread rule (ThreadRule.h) fails: an
// abort with the function's name and both thread ids (true; the build's
// default with VORL_EOS_SIM_STRICT), or the call's error result and a log line.
inline void SetStrictThreadRule(bool strict) { VorlEosSim_SetStrictThreadRule(strict ? 1 : 0); }

}  // namespace EosSim

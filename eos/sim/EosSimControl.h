// Control of the in-process EOS simulator, for tests and tools that drive it
// directly. Every function is safe from any thread and never throws.
//
// The world (accounts with their exchange codes, tokens and entitlements,
// the store's offers, transactions, forced failures) has the format of the
// state file named by VORL_EOS_SIM_STATE; see SimWorld.h.
#pragma once

#include <cstddef>
#include <string>

#include "eos_logging.h"

namespace EosSim {

// Replaces the world with a JSON text in the state-file format. Tokens that
// an account lacks are made now. With a state file in use, the file is
// rewritten. False, and the world unchanged, when the text is not a world.
bool LoadWorld(const std::string& json);

// The current world as compact JSON, with made tokens and transactions.
std::string WorldJson();

// Back to the state of a fresh process: empty world, no state file, EOS not
// initialised, no log callback, every platform released with its pending
// completions dropped, no platform thread, the build's strictness. Handles handed out before stay
// safe to pass in (calls on them fail cleanly); copies handed out before may still be released.
void Reset();

// Completions queued on live platforms that no tick has run yet.
size_t PendingCompletions();

// Copies (ID tokens, auth tokens, transactions, entitlements, catalogue
// items) handed out and not yet released.
size_t OutstandingCopies();

// Sends one message through the registered log callback, filtered by the
// log level exactly like the simulator's own messages.
void EmitLog(EOS_ELogLevel level, const std::string& category, const std::string& message);

// How a call that breaks EOS's one-thread rule (ThreadRule.h) fails: an
// abort with the function's name and both thread ids (true; the build's
// default with VORL_EOS_SIM_STRICT), or the call's error result and a log line.
void SetStrictThreadRule(bool strict);

}  // namespace EosSim

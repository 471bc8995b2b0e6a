// EOS's one-thread rule, enforced on every entry point of the simulator.
//
// The vendor's SDK is not thread safe: once a platform exists, every call
// must come from the platform's thread (the thread that created it until its
// first EOS_Platform_Tick, then the thread of the most recent tick; a tick
// from another thread takes the platform over), and no two calls may be
// inside the SDK at once. A completion that calls back into EOS from inside
// the tick is on the same thread and breaks nothing.
//
// A broken rule fails loudly. Strict builds (VORL_EOS_SIM_STRICT) abort
// with the function's name and both thread ids on standard error; otherwise
// the call answers its error result (EOS_InvalidRequest, or null / 0) and
// says so through the log callback.
#pragma once

namespace EosSim::detail {

// One call of an entry point, for its scope.
class EntryCheck {
public:
    enum class Kind {
        kCall,  // must come from the platform's thread
        kTick,  // EOS_Platform_Tick: takes the platform over
    };

    explicit EntryCheck(const char* function, Kind kind = Kind::kCall);
    ~EntryCheck();
    EntryCheck(const EntryCheck&) = delete;
    EntryCheck& operator=(const EntryCheck&) = delete;

    // False when the call broke the rule (strict checking off): the entry
    // point answers its error result and does nothing else.
    explicit operator bool() const { return allowed_; }

private:
    bool allowed_ = false;
};

// A platform now exists, made on the calling thread: the rule holds from now on.
void AdoptPlatformThread();

// Back to a process without a platform, with the build's strictness (Reset).
void ResetThreadRule();

// Aborts on a broken rule (true) or answers an error result (false).
void SetStrictThreadRule(bool strict);

}  // namespace EosSim::detail

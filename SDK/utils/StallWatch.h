// Says so in the log when work handed to the game's pump waits too long for
// it: a game that forgets to pump gets nothing at all otherwise, not even a
// hint. One warning per stall: the clock starts when something is waiting
// while nothing was, and stops when the pump takes what waits.
//
// A thread of its own keeps the time (started with the first wait); the
// pump's side never takes a lock.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace VorlSdk {

// How long work may wait for the game's pump before the log says so.
inline constexpr std::chrono::milliseconds kPumpStallLimit{5000};

class StallWatch {
public:
    // Logs `warning` (at warning level) once something has waited `limit`.
    StallWatch(std::string warning, std::chrono::milliseconds limit);
    // Stops.
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // Something waits for the pump now; the clock starts unless it runs
    // already. Any thread.
    void Waiting();

    // The pump took everything that waited: the clock stops. Any thread;
    // lock-free.
    void Drained();

    // Ends the watching thread and waits for it; later waits start none
    // (at exit: no thread of the SDK outlives it). Not from a warning's own
    // thread.
    void Stop();

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
    // Watching again after Stop, with the clock stopped (tests only).
    void ResetForTesting();
#endif

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace VorlSdk

// Hands the SDK's log lines to the game (a log callback), on a thread of its
// own: a line is logged wherever the SDK happens to be, often with one of
// its locks held, and the game is never called from there.
//
// Lines wait in a bounded buffer. When the game's callback falls behind and
// the buffer is full, new lines are dropped and counted; the count is handed
// over, as a line of its own, once the callback has caught up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace VorlSdk {

class LogRelay {
public:
    // Receives each line (level, text). Runs on the relay's thread only,
    // one line at a time, with no lock held.
    using Sink = std::function<void(int level, const std::string& line)>;

    // The most lines that wait for the sink; more are dropped.
    static constexpr size_t kMaxWaitingLines = 1000;

    // The level of the line that tells of dropped lines (a warning, in the
    // levels the game knows).
    static constexpr int kDropNoteLevel = 2;

    // The process's relay, for the game's log callback.
    static LogRelay& Instance();

    LogRelay();
    // Stops without waiting for the sink.
    ~LogRelay();
    LogRelay(const LogRelay&) = delete;
    LogRelay& operator=(const LogRelay&) = delete;

    // Sets the sink, or removes it (empty); lines still waiting go to the
    // new sink, or are dropped with the old one. Starts the relay's thread
    // again after Stop. Any thread but the relay's.
    void SetSink(Sink sink);

    // True while a sink is set.
    bool HasSink() const;

    // Queues one line for the sink; dropped and counted when the buffer is
    // full, and dropped silently without a sink or after Stop. Never waits
    // for the sink and never logs, so a logger may call it. Any thread.
    void Push(int level, std::string line);

    // Waits up to `timeout` until the lines queued so far have been handed
    // over, then ends the thread; lines pushed afterwards are dropped until
    // SetSink starts one again. A sink still busy after the wait is let go
    // on its own thread, and hears nothing more. True when everything was
    // handed over. Called by the sink itself, it does not wait.
    bool Stop(std::chrono::milliseconds timeout);

    // How many lines were dropped in all.
    uint64_t DroppedLines() const;

private:
    struct State;
    // Shared with the thread, so a thread let go by Stop still has what it touches.
    std::shared_ptr<State> state_;
};

}  // namespace VorlSdk

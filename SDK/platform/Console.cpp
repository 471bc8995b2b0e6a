#include "platform/Console.h"

#include <iostream>
#include <memory>
#include <mutex>

namespace VorlSdk {

namespace {

struct ConsoleState {
    std::mutex mutex;
    // Shared, so a line being handed over keeps the sink it took alive.
    std::shared_ptr<const Console::Sink> sink;
};

ConsoleState& State() {
    static ConsoleState* const state = new ConsoleState();
    return *state;
}

std::shared_ptr<const Console::Sink> CurrentSink() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().sink;
}

void Write(bool error, const std::string& line) {
    if (const std::shared_ptr<const Console::Sink> sink = CurrentSink()) {
        (*sink)(error, line);
        return;
    }
    (error ? std::cerr : std::cout) << line << std::endl;
}

}  // namespace

void Console::Out(const std::string& line) { Write(false, line); }

void Console::Err(const std::string& line) { Write(true, line); }

void Console::SetSink(Sink sink) {
    auto shared = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().sink = std::move(shared);
}

}  // namespace VorlSdk

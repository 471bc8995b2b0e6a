// The process's console, for the few diagnostics that go there instead of
// the log (no data folder, no machine id, an exception escaping an HTTP
// completion). A game that takes the SDK's log lines itself (a log callback)
// keeps its console clean: while a sink is set, these lines go to it instead.
#pragma once

#include <functional>
#include <string>

namespace VorlSdk {

class Console {
public:
    // Receives each diagnostic line (without its line end) while set;
    // `error` tells the lines meant for standard error. It is called on the
    // thread that writes the line, with no lock of this class held.
    using Sink = std::function<void(bool error, const std::string& line)>;

    // Standard output, or the sink.
    static void Out(const std::string& line);
    // Standard error, or the sink.
    static void Err(const std::string& line);

    // Sets the sink; an empty one sends the lines to the console again.
    static void SetSink(Sink sink);
};

}  // namespace VorlSdk

// Command line of vorl-sandbox.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Limits.h"

namespace VorlSandbox {

struct Options {
    std::string host = "127.0.0.1";  // always a loopback address once parsed
    int port = 0;                    // 0 lets the system pick a free port
    std::string stateDir;
    std::string configPath;  // empty: the example configuration beside the program
    bool plainHttp = false;
    size_t keepBytes = kKeptBytes;  // budget of the recorded requests, and of the events
    bool help = false;
};

// The usage text printed by --help and after a command-line error.
const char* UsageText();

// Parses the arguments. A host that is not a loopback address is an error:
// the sandbox accepts any signature from anyone who can reach it, so it must
// never be reachable from another machine.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);

}  // namespace VorlSandbox

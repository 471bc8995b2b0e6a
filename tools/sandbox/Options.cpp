#include "Options.h"

#include <cstdlib>
#include <cstring>

namespace VorlSandbox {

namespace {

// The loopback spellings we accept, mapped to the address we bind. "localhost"
// is pinned to IPv4 so the printed address and the bound one always agree.
std::optional<std::string> LoopbackAddress(const std::string& host) {
    if (host == "127.0.0.1" || host == "localhost") return "127.0.0.1";
    if (host == "::1" || host == "[::1]") return "::1";
    return std::nullopt;
}

std::optional<int> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const int port = std::atoi(text.c_str());
    if (port > 65535) return std::nullopt;
    return port;
}

}  // namespace

const char* UsageText() {
    return "usage: vorl-sandbox --state-dir DIR [--port PORT] [--config FILE] [--http]\n"
           "                    [--host 127.0.0.1|localhost|::1] [--keep-bytes N]\n"
           "  --state-dir DIR  certificates and saved state (created when missing)\n"
           "  --port PORT      port to listen on; 0 (the default) picks a free one\n"
           "  --config FILE    applications and products; default: sandbox.example.json\n"
           "                   beside the program\n"
           "  --http           plain HTTP instead of HTTPS\n"
           "  --host HOST      loopback address to bind (default 127.0.0.1)\n"
           "  --keep-bytes N   bytes of recorded requests, and of events, kept in memory\n"
           "                   (default 33554432); the oldest go first\n";
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
    Options options;
    bool haveStateDir = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        // Both "--name value" and "--name=value".
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < argc) return std::string(argv[++i]);
            error = name + " needs a value";
            return std::nullopt;
        };
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--http" && !value) {
            options.plainHttp = true;
        } else if (name == "--port") {
            const auto text = takeValue();
            if (!text) return std::nullopt;
            const auto port = ParsePort(*text);
            if (!port) {
                error = "--port must be a number from 0 to 65535, not '" + *text + "'";
                return std::nullopt;
            }
            options.port = *port;
        } else if (name == "--state-dir") {
            const auto text = takeValue();
            if (!text) return std::nullopt;
            options.stateDir = *text;
            haveStateDir = !text->empty();
        } else if (name == "--config") {
            const auto text = takeValue();
            if (!text) return std::nullopt;
            options.configPath = *text;
        } else if (name == "--keep-bytes") {
            const auto text = takeValue();
            if (!text) return std::nullopt;
            const bool digits = !text->empty() && text->size() <= 12 &&
                                text->find_first_not_of("0123456789") == std::string::npos;
            if (!digits) {
                error = "--keep-bytes must be a number of bytes, not '" + *text + "'";
                return std::nullopt;
            }
            options.keepBytes = static_cast<size_t>(std::strtoull(text->c_str(), nullptr, 10));
        } else if (name == "--host") {
            const auto text = takeValue();
            if (!text) return std::nullopt;
            const auto address = LoopbackAddress(*text);
            if (!address) {
                error = "refusing to listen on '" + *text +
                        "': the sandbox binds to loopback only (127.0.0.1, localhost or ::1)";
                return std::nullopt;
            }
            options.host = *address;
        } else {
            error = "unknown argument '" + std::string(argv[i]) + "'";
            return std::nullopt;
        }
    }
    if (!options.help && !haveStateDir) {
        error = "--state-dir is required";
        return std::nullopt;
    }
    return options;
}

}  // namespace VorlSandbox

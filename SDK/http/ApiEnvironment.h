// Where the publisher API lives: the build's API base, which development and
// test builds let the environment replace (VORL_SDK_API_BASE), and an extra
// trusted CA bundle for such a server (VORL_SDK_CA_FILE), and a shorter
// exchange time-out (VORL_SDK_TIMEOUT_MS). Read once.
#pragma once

#include <string>

namespace VorlSdk {

struct ApiEnvironment {
    std::string apiBase;  // scheme, host and optional port; no path
    std::string extraCaFile;
    // The total time-out of each exchange in milliseconds (VORL_SDK_TIMEOUT_MS),
    // so tests of a stalled server need not wait 30 s; 0 keeps the default.
    long totalTimeoutMs = 0;
    // Why the extra CA file cannot serve (missing, unreadable, no
    // certificate), or empty. Printed to standard error as the library
    // loads, and logged by the first Init.
    std::string caFileProblem;
};

const ApiEnvironment& GetApiEnvironment();

// Scheme, host and port of a URL, without any path, query or fragment.
std::string UrlOrigin(const std::string& url);

}  // namespace VorlSdk

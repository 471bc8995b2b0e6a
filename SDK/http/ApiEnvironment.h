// Where the publisher API lives: the build's API base, which development and
// test builds let the environment replace (VORL_SDK_API_BASE), and an extra
// trusted CA bundle for such a server (VORL_SDK_CA_FILE). Read once.
#pragma once

#include <string>

namespace VorlSdk {

struct ApiEnvironment {
    std::string apiBase;  // scheme, host and optional port; no path
    std::string extraCaFile;
    // Why the extra CA file cannot serve (missing, unreadable, no
    // certificate), or empty. Printed to standard error as the library
    // loads, and logged by the first Init.
    std::string caFileProblem;
};

const ApiEnvironment& GetApiEnvironment();

// Scheme, host and port of a URL, without any path, query or fragment.
std::string UrlOrigin(const std::string& url);

}  // namespace VorlSdk

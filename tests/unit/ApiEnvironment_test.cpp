#include "http/ApiEnvironment.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

TEST(ApiEnvironment, OriginKeepsSchemeHostAndPortOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.example", "https://api.example"},
        {"https://api.example:8443/sdkapi/v3", "https://api.example:8443"},
        {"http://127.0.0.1:80?x=1", "http://127.0.0.1:80"},
        {"https://[::1]:9000#frag", "https://[::1]:9000"},
        {"api.example/path", "api.example"},
        {"", ""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(UrlOrigin(url), origin) << url;
}

TEST(ApiEnvironment, TestBuildsReadTheOverrideOnceAtLoad) {
    // The unit tests run without VORL_SDK_API_BASE, so the build's own base
    // applies; a later change of the environment is not seen.
    const std::string base = GetApiEnvironment().apiBase;
    EXPECT_EQ(base, UrlOrigin(base));
    test::ScopedEnv later("VORL_SDK_API_BASE", "https://elsewhere.example");
    EXPECT_EQ(GetApiEnvironment().apiBase, base);
}

// A development build's game may name its server at run time, as the
// variables would, until the first use of the environment fixes it.
TEST(ApiEnvironment, ADevelopmentServerIsTakenUntilTheEnvironmentIsFirstUsed) {
    const test::ScopedTempDir dir;
    EXPECT_EQ(SetDevServer("https://127.0.0.1:9/ignored/path", ""), DevServerAnswer::kTaken);
    // A CA file that cannot serve changes nothing.
    EXPECT_EQ(SetDevServer("https://elsewhere.example", dir.str() + "/missing.pem"),
              DevServerAnswer::kBadCaFile);
    const ApiEnvironment& env = GetApiEnvironment();
    EXPECT_EQ(env.apiBase, "https://127.0.0.1:9");
    EXPECT_EQ(env.extraCaFile, "");
    EXPECT_EQ(SetDevServer("https://elsewhere.example", ""), DevServerAnswer::kTooLate);
    EXPECT_EQ(GetApiEnvironment().apiBase, "https://127.0.0.1:9");
}

}  // namespace
}  // namespace VorlSdk

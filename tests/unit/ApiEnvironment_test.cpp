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

}  // namespace
}  // namespace VorlSdk

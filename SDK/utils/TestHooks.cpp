#include "utils/TestHooks.h"

#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace VorlSdk {

#ifndef VORL_ALLOW_API_OVERRIDE
#error "VORL_ALLOW_API_OVERRIDE must be set by the build"
#endif

void CrashPoint(const char* name) {
    if constexpr (VORL_ALLOW_API_OVERRIDE) {
        static const char* const wanted = std::getenv("VORL_TEST_CRASH_AT");
        if (wanted != nullptr && std::strcmp(wanted, name) == 0) Platform::TerminateAtOnce();
    }
}

}  // namespace VorlSdk

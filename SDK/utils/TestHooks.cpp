#include "utils/TestHooks.h"

#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace VorlSdk {

void CrashPoint(const char* name) {
    static const char* const wanted = std::getenv("VORL_TEST_CRASH_AT");
    if (wanted != nullptr && std::strcmp(wanted, name) == 0) Platform::TerminateAtOnce();
}

}  // namespace VorlSdk

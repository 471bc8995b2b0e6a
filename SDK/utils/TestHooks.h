// Points where a test makes the process die at once, as a crash or a power
// cut would, to show that a purchase survives any such moment. Only builds
// that honour the development overrides (VORL_ALLOW_API_OVERRIDE) have them,
// and a point fires only when the environment variable VORL_TEST_CRASH_AT
// names it; release builds reduce every point to nothing.
#pragma once

namespace VorlSdk {

// Ends the process without any clean-up when `name` is the point asked for.
void CrashPoint(const char* name);

}  // namespace VorlSdk

// The SDK's logging: the "default" logger of easylogging++, used through
// LOG(INFO) / LOG(WARNING) / LOG(ERROR) / LOG(DEBUG). Lines are built by
// appending labels and values without separators. Texts that may carry a
// secret go through RedactSecrets (utils/Redact.h) first.
#pragma once

#include <easylogging++.h>

namespace VorlSdk {

// Gives the "default" logger the SDK's line format ("%datetime [%level]: %msg")
// and switches every level on or off. Safe while other threads log.
void SetupLogging(bool enabled);

// Whether lines are written at the moment; lets callers skip building costly
// texts (redacted bodies) that nobody would see.
bool IsLoggingEnabled();

}  // namespace VorlSdk

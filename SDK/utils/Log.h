// The SDK's logging: the "default" logger of easylogging++, used through
// LOG(INFO) / LOG(WARNING) / LOG(ERROR) / LOG(DEBUG). Lines are built by
// appending labels and values without separators. Texts from outside go
// through ForLog (utils/Redact.h) first; every finished line then passes
// LogText, which masks secrets by name and bounds its length.
#pragma once

#include <easylogging++.h>

#include <cstddef>

namespace VorlSdk {

// The log file (vorllog.log in the working directory) grows to this size at
// most; then it becomes the previous file (vorllog.log.1, replacing the one
// before) and a new file starts. Every line is cut to kMaxLogLineBytes
// (utils/Redact.h) and has its secrets masked on its way out.
inline constexpr size_t kMaxLogFileBytes = 4 * 1024 * 1024;
inline constexpr char kPreviousLogSuffix[] = ".1";

// Gives the "default" logger the SDK's line format ("%datetime [%level]: %msg")
// and switches every level on or off. Safe while other threads log.
void SetupLogging(bool enabled);

// Whether lines are written at the moment; lets callers skip building costly
// texts (redacted bodies) that nobody would see.
bool IsLoggingEnabled();

}  // namespace VorlSdk

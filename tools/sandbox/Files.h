// Whole-file access for the sandbox's state folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace VorlSandbox {

// The file's contents, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes a temporary file beside `path`, flushes it to the disk and renames
// it over `path`: a reader, or a sandbox restarted after a crash, finds the
// old contents or the new ones, never a torn file. Callers serialise writes
// of one path. The new file gets `mode`.
bool ReplaceFile(const std::string& path, const std::string& contents, mode_t mode = 0644);

// The folder of the running program, or empty when unknown.
std::string ProgramFolder();

}  // namespace VorlSandbox

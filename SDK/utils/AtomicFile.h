// Whole-file storage that survives crashes and concurrent updates.
//
// Writes go to a temporary file in the same folder, which then replaces the
// target in one step: a reader, or a process restarted after a crash, sees
// the old contents or the new ones, never a torn file. Every operation on a
// path runs under that path's own lock, so read-modify-write cycles from
// several threads never lose an update. The lock covers this process only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace VorlSdk {

class AtomicFile {
public:
    // The file's contents, or nullopt when it is missing or unreadable.
    static std::optional<std::string> Read(const std::string& path);

    // Replaces the file's contents; false (and the file unchanged) on
    // failure. `durability` says whether the new contents must also survive
    // a power cut (Platform::Durability).
    static bool Write(const std::string& path, const std::string& contents,
                      Platform::Durability durability);

    // Given the current contents (nullopt when missing or unreadable), `change`
    // returns the new contents, or nullopt to leave the file as it is. Runs
    // under the path's lock; `change` must not touch the same path again.
    // Returns false only when a write was asked for and failed.
    using Change = std::function<std::optional<std::string>(const std::optional<std::string>&)>;
    static bool Update(const std::string& path, const Change& change,
                       Platform::Durability durability);
};

}  // namespace VorlSdk

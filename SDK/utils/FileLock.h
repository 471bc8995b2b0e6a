// An exclusive lock on a lock file for the life of the object
// (Platform::LockFile): it excludes other processes, and other opens of the
// same file in this one. The system drops it when the process ends, so a
// crashed holder never leaves it taken.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace VorlSdk {

class FileLock {
public:
    FileLock() = default;
    // Opens `path` (created when missing) and locks it, waiting or not.
    FileLock(const std::string& path, Platform::LockWait wait);
    ~FileLock() { Release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return lock_ != Platform::kNoFileLock; }

    // Lets the lock go (nothing when none is held).
    void Release();

    // Removes the lock file, then lets the lock go: a lock file whose
    // holder ended is never left behind.
    void RemoveAndRelease();

private:
    std::string path_;
    intptr_t lock_ = Platform::kNoFileLock;
};

}  // namespace VorlSdk

#include "utils/FileLock.h"

#include <utility>

namespace VorlSdk {

FileLock::FileLock(const std::string& path, Platform::LockWait wait)
    : path_(path), lock_(Platform::LockFile(path, wait)) {}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, Platform::kNoFileLock)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        lock_ = std::exchange(other.lock_, Platform::kNoFileLock);
    }
    return *this;
}

void FileLock::Release() { Platform::UnlockFile(std::exchange(lock_, Platform::kNoFileLock)); }

void FileLock::RemoveAndRelease() {
    if (!held()) return;
    Platform::RemoveFile(path_);
    Release();
}

}  // namespace VorlSdk

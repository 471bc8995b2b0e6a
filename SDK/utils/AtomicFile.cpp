#include "utils/AtomicFile.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "platform/Platform.h"

namespace VorlSdk {

namespace {

// One mutex per path, created on first use and kept: the SDK touches a
// handful of files, so the table stays small.
std::mutex& LockFor(const std::string& path) {
    static std::mutex tableMutex;
    static auto* table = new std::map<std::string, std::unique_ptr<std::mutex>>();
    std::lock_guard<std::mutex> lock(tableMutex);
    auto& slot = (*table)[path];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// Unique among processes and threads, so concurrent writers of one target in
// different processes never share a temporary file.
std::string TemporaryNameFor(const std::string& path) {
    static const unsigned long long processTag = [] {
        try {
            std::random_device rd;
            return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
        } catch (...) {
            return static_cast<unsigned long long>(
                std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }();
    static std::atomic<unsigned long long> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%016llx%llx.tmp", processTag, counter++);
    return path + suffix;
}

std::optional<std::string> ReadUnlocked(const std::string& path) {
    std::string contents;
    if (!Platform::ReadWholeFile(path, contents)) return std::nullopt;
    return contents;
}

bool WriteUnlocked(const std::string& path, const std::string& contents,
                   Platform::Durability durability) {
    const std::string temporary = TemporaryNameFor(path);
    if (Platform::WriteWholeFile(temporary, contents, durability) &&
        Platform::ReplaceFileAtomically(temporary, path, durability)) {
        return true;
    }
    Platform::RemoveFile(temporary);
    return false;
}

}  // namespace

std::optional<std::string> AtomicFile::Read(const std::string& path) {
    std::lock_guard<std::mutex> lock(LockFor(path));
    return ReadUnlocked(path);
}

bool AtomicFile::Write(const std::string& path, const std::string& contents,
                       Platform::Durability durability) {
    std::lock_guard<std::mutex> lock(LockFor(path));
    return WriteUnlocked(path, contents, durability);
}

bool AtomicFile::Update(const std::string& path, const Change& change,
                        Platform::Durability durability) {
    std::lock_guard<std::mutex> lock(LockFor(path));
    std::optional<std::string> next = change(ReadUnlocked(path));
    if (!next) return true;
    return WriteUnlocked(path, *next, durability);
}

}  // namespace VorlSdk

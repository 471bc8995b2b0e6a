#include "utils/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using Platform::ReadStatus;
using test::ScopedTempDir;
constexpr Platform::Durability kAtomic = Platform::Durability::kAtomic;
constexpr Platform::Durability kFlushed = Platform::Durability::kFlushed;

constexpr size_t kBound = 1 << 20;

std::optional<std::string> TextOf(const std::string& path) {
    const AtomicFile::Contents contents = AtomicFile::Read(path, kBound);
    if (!contents.ok()) return std::nullopt;
    return contents.text;
}

TEST(AtomicFile, ReadsWhatWasWrittenAndNothingForAMissingFile) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "file").string();
    EXPECT_EQ(AtomicFile::Read(path, kBound).status, ReadStatus::kMissing);
    ASSERT_TRUE(AtomicFile::Write(path, "first", kFlushed));
    ASSERT_TRUE(AtomicFile::Write(path, "2nd", kAtomic));
    EXPECT_EQ(TextOf(path), "2nd");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AFailedWriteLeavesNoTrace) {
    ScopedTempDir dir;
    EXPECT_FALSE(
        AtomicFile::Write((dir.path() / "missing-folder" / "file").string(), "x", kFlushed));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AtomicFile, UpdateThatChangesNothingWritesNothing) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "file").string();
    EXPECT_EQ(AtomicFile::Update(
                  path, kBound,
                  [](const AtomicFile::Contents& current, std::string&) {
                      EXPECT_EQ(current.status, ReadStatus::kMissing);
                      return false;
                  },
                  kAtomic),
              AtomicFile::Outcome::kUnchanged);
    EXPECT_FALSE(fs::exists(path));
}

// Reads stop at the bound; a larger file is reported, not read.
TEST(AtomicFile, AFileLargerThanTheBoundIsNotRead) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "file").string();
    ASSERT_TRUE(AtomicFile::Write(path, std::string(1001, 'x'), kAtomic));
    EXPECT_EQ(AtomicFile::Read(path, 1001).text.size(), 1001u);
    const AtomicFile::Contents contents = AtomicFile::Read(path, 1000);
    EXPECT_EQ(contents.status, ReadStatus::kTooLarge);
    EXPECT_TRUE(contents.text.empty());
}

// What cannot be read may be readable later: an update never replaces it,
// whatever the change asks for.
TEST(AtomicFile, AFileThatCannotBeReadIsNeverReplaced) {
    ScopedTempDir dir;
    const fs::path path = dir.path() / "file";
    fs::create_directories(path / "inside");  // exists, but reads fail
    bool asked = false;
    EXPECT_EQ(AtomicFile::Update(
                  path.string(), kBound,
                  [&](const AtomicFile::Contents& current, std::string& next) {
                      asked = true;
                      EXPECT_EQ(current.status, ReadStatus::kUnreadable);
                      next = "replacement";
                      return true;
                  },
                  kFlushed),
              AtomicFile::Outcome::kUnreadable);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(fs::is_directory(path / "inside"));
    // Nothing but the file and the lock file that excludes other processes.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{path.filename().string(),
                                            path.filename().string() + ".lock"}));
}

TEST(AtomicFile, ConcurrentUpdatesLoseNothing) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "counter").string();
    constexpr int kThreads = 4;
    constexpr int kIncrements = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&path] {
            for (int i = 0; i < kIncrements; ++i) {
                AtomicFile::Update(
                    path, kBound,
                    [](const AtomicFile::Contents& current, std::string& next) {
                        next = std::to_string((current.ok() ? std::stoi(current.text) : 0) + 1);
                        return true;
                    },
                    kAtomic);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(TextOf(path), std::to_string(kThreads * kIncrements));
}

// Two processes of one player (or two games of one application) update the
// same file at once: each update is exclusive across the processes too, so
// neither loses the other's. Each process also counts from two threads.
TEST(AtomicFile, UpdatesFromTwoProcessesLoseNothing) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "counter").string();
    constexpr int kIncrements = 150;
    auto count = [&path] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&path] {
                for (int i = 0; i < kIncrements; ++i) {
                    AtomicFile::Update(
                        path, kBound,
                        [](const AtomicFile::Contents& current, std::string& next) {
                            next = std::to_string((current.ok() ? std::stoi(current.text) : 0) + 1);
                            return true;
                        },
                        kAtomic);
                }
            });
        }
        for (auto& t : threads)
            t.join();
    };
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            count();
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(TextOf(path), std::to_string(2 * 2 * kIncrements));
}

// A writer killed at any moment leaves the old or the new file, never a torn one.
TEST(AtomicFile, WriterKilledMidWriteLeavesAWholeFile) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "file").string();
    auto contentsOf = [](int i) { return std::to_string(i) + std::string(64 * 1024, 'x'); };
    ASSERT_TRUE(AtomicFile::Write(path, contentsOf(0), kAtomic));
    std::mt19937 random(12345);
    for (int round = 0; round < 15; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 1;; ++i)
                AtomicFile::Write(path, contentsOf(i), kAtomic);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::optional<std::string> contents = TextOf(path);
        ASSERT_TRUE(contents.has_value());
        ASSERT_TRUE(*contents == contentsOf(std::stoi(*contents)))
            << "round " << round << ": torn file of " << contents->size() << " bytes";
    }
}

}  // namespace
}  // namespace VorlSdk

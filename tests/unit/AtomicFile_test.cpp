#include "utils/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;
constexpr Platform::Durability kAtomic = Platform::Durability::kAtomic;
constexpr Platform::Durability kFlushed = Platform::Durability::kFlushed;

TEST(AtomicFile, ReadsWhatWasWrittenAndNothingForAMissingFile) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / "file").string();
    EXPECT_FALSE(AtomicFile::Read(path).has_value());
    ASSERT_TRUE(AtomicFile::Write(path, "first", kFlushed));
    ASSERT_TRUE(AtomicFile::Write(path, "2nd", kAtomic));
    EXPECT_EQ(AtomicFile::Read(path), "2nd");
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
    EXPECT_TRUE(AtomicFile::Update(
        path,
        [](const std::optional<std::string>& current) {
            EXPECT_FALSE(current.has_value());
            return std::optional<std::string>();
        },
        kAtomic));
    EXPECT_FALSE(fs::exists(path));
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
                    path,
                    [](const std::optional<std::string>& current) {
                        return std::to_string((current ? std::stoi(*current) : 0) + 1);
                    },
                    kAtomic);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(AtomicFile::Read(path), std::to_string(kThreads * kIncrements));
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
        const std::optional<std::string> contents = AtomicFile::Read(path);
        ASSERT_TRUE(contents.has_value());
        ASSERT_TRUE(*contents == contentsOf(std::stoi(*contents)))
            << "round " << round << ": torn file of " << contents->size() << " bytes";
    }
}

}  // namespace
}  // namespace VorlSdk

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

TEST(Platform, LocalAppDataFollowsXdgThenHome) {
    ScopedEnv home("HOME", "/home/player");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
        EXPECT_EQ(Platform::LocalAppDataFolder(), "/data/xdg");
    }
    {
        // A relative XDG_DATA_HOME is invalid and ignored.
        ScopedEnv xdg("XDG_DATA_HOME", "relative");
        EXPECT_EQ(Platform::LocalAppDataFolder(), "/home/player/.local/share");
    }
    ScopedEnv noHome("HOME", std::nullopt);
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(Platform::LocalAppDataFolder(), std::nullopt);
}

TEST(Platform, DirectoryCreationReportsAMissingParent) {
    ScopedTempDir dir;
    const std::string child = dir.str() + "/a";
    EXPECT_EQ(Platform::MakeDirectory(child + "/b"), Platform::CreateDirResult::kParentMissing);
    EXPECT_EQ(Platform::MakeDirectory(child), Platform::CreateDirResult::kCreated);
    EXPECT_TRUE(Platform::IsDirectory(child));
    EXPECT_EQ(Platform::MakeDirectory(child), Platform::CreateDirResult::kFailed);
    test::WriteFile(dir.path() / "file", "x");
    EXPECT_FALSE(Platform::IsDirectory(dir.str() + "/file"));
}

TEST(Platform, ReplacingAFileSwapsItsContents) {
    ScopedTempDir dir;
    const std::string target = dir.str() + "/target";
    const std::string source = dir.str() + "/source";
    ASSERT_TRUE(Platform::WriteWholeFile(target, "old", Platform::Durability::kFlushed));
    ASSERT_TRUE(Platform::WriteWholeFile(source, "new", Platform::Durability::kAtomic));
    ASSERT_TRUE(Platform::ReplaceFileAtomically(source, target, Platform::Durability::kAtomic));
    std::string contents;
    ASSERT_TRUE(Platform::ReadWholeFile(target, contents));
    EXPECT_EQ(contents, "new");
    EXPECT_FALSE(Platform::ReadWholeFile(source, contents));
}

// flock locks per open file: a second open of a held lock file is refused,
// in the same process too, until the lock is let go.
TEST(Platform, ALockFileExcludesASecondOpenUntilLetGo) {
    ScopedTempDir dir;
    const std::string path = dir.str() + "/held.lock";
    const intptr_t held = Platform::LockFile(path, Platform::LockWait::kTry);
    ASSERT_NE(held, Platform::kNoFileLock);
    EXPECT_EQ(Platform::LockFile(path, Platform::LockWait::kTry), Platform::kNoFileLock);
    Platform::UnlockFile(held);
    const intptr_t again = Platform::LockFile(path, Platform::LockWait::kTry);
    EXPECT_NE(again, Platform::kNoFileLock);
    Platform::UnlockFile(again);
    EXPECT_EQ(Platform::LockFile(dir.str() + "/missing/x.lock", Platform::LockWait::kBlock),
              Platform::kNoFileLock);
}

TEST(Platform, ARenameNeverReplacesAnExistingFile) {
    ScopedTempDir dir;
    const std::string from = dir.str() + "/from";
    const std::string to = dir.str() + "/to";
    test::WriteFile(from, "a");
    test::WriteFile(to, "b");
    EXPECT_FALSE(Platform::RenameNoReplace(from, to));
    EXPECT_EQ(test::ReadFile(to), "b");
    ASSERT_TRUE(Platform::RemoveFile(to));
    EXPECT_TRUE(Platform::RenameNoReplace(from, to));
    EXPECT_EQ(test::ReadFile(to), "a");
    EXPECT_FALSE(test::ReadFile(from).has_value());
}

TEST(Platform, UuidHasTheStandardLowerCaseForm) {
    const std::string a = Platform::NewUuid();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                               "[0-9a-f]{12}")))
        << a;
    EXPECT_NE(a, Platform::NewUuid());
}

TEST(Platform, MachineGuidIsReadFromItsSource) {
    ScopedTempDir dir;
    test::WriteFile(dir.path() / "id", "0123456789abcdef0123456789abcdef\n");
    Platform::testing::SetMachineGuidSource(dir.str() + "/id");
    EXPECT_EQ(Platform::MachineGuid(), "0123456789abcdef0123456789abcdef");
    Platform::testing::SetMachineGuidSource(dir.str() + "/missing");
    EXPECT_EQ(Platform::MachineGuid(), "");
    Platform::testing::SetMachineGuidSource("");
}

TEST(Platform, TimeZoneBiasIsUtcMinusLocalInMinutes) {
    struct Case {
        const char* tz;
        long bias;
    };
    // POSIX TZ strings count west of Greenwich as positive, as the bias does.
    for (Case c :
         {Case{"XXX-8", -480}, Case{"XXX5", 300}, Case{"UTC0", 0}, Case{"XXX-5:30", -330}}) {
        ScopedEnv tz("TZ", c.tz);
        ::tzset();
        EXPECT_EQ(Platform::TimeZoneBiasMinutes(), c.bias) << c.tz;
    }
    ::tzset();
}

TEST(Platform, DeviceFactsAreTheHostsOwn) {
    auto version = Platform::GetOsVersion();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->systemName, "Linux");
    EXPECT_GE(version->major, 2u);

    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    Platform::DesktopSize size = Platform::GetDesktopSize();
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);

    EXPECT_EQ(Platform::CurrentDirectory(), fs::current_path().string());
    const int64_t seconds = Platform::UnixTime100ns() / 10000000;
    EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(std::time(nullptr))), 2);

    const std::wstring commandLine = Platform::ProcessCommandLine();
    EXPECT_NE(commandLine.find(L"vorlsdk_unit_tests"), std::wstring::npos);
}

}  // namespace
}  // namespace VorlSdk

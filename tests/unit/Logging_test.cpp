#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "LogFile.h"
#include "TestSupport.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {
namespace {

// Lines of the log file (in the working directory) that hold `marker`.
std::vector<std::string> LinesWith(const std::string& marker) {
    std::vector<std::string> lines;
    std::istringstream in(test::LogFileText());
    for (std::string line; std::getline(in, line);) {
        if (line.find(marker) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

std::string UniqueMarker(const char* what) {
    return std::string(what) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

const char kDateTime[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})";

// The first configuration is the library's default; the check runs in a
// fresh process so no earlier test can have reconfigured the logger.
TEST(LoggingDeathTest, BeforeSetupLinesUseTheLibraryDefaultFormat) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again from the start; it takes the parent's
    // marker from the environment.
    const char* inherited = std::getenv("VORL_TEST_LOG_MARKER");
    const std::string marker = inherited ? inherited : UniqueMarker("before-setup");
    test::SetEnv("VORL_TEST_LOG_MARKER", marker);
    EXPECT_EXIT(
        {
            LOG(INFO) << marker;
            el::Loggers::flushAll();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto lines = LinesWith(marker);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(std::string("^") + kDateTime + " INFO \\[default\\] " + marker + "$")))
        << lines[0];
}

TEST(Logging, AfterSetupLinesUseTheSdkFormat) {
    SetupLogging(true);
    const std::string marker = UniqueMarker("after-setup");
    LOG(INFO) << "label:" << marker;
    LOG(WARNING) << marker << "-warning";
    el::Loggers::flushAll();
    auto lines = LinesWith(marker);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(std::string("^") + kDateTime + " \\[INFO\\]: label:" + marker + "$")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string("^") + kDateTime +
                                                      " \\[WARNING\\]: " + marker + "-warning$")))
        << lines[1];
}

TEST(Logging, SwitchedOffWritesNothingUntilSwitchedOn) {
    const std::string off = UniqueMarker("while-off");
    const std::string on = UniqueMarker("on-again");
    SetupLogging(false);
    LOG(INFO) << off;
    LOG(ERROR) << off;
    LOG(DEBUG) << off;
    SetupLogging(true);
    LOG(INFO) << on;
    el::Loggers::flushAll();
    EXPECT_TRUE(LinesWith(off).empty());
    EXPECT_EQ(LinesWith(on).size(), 1u);
}

// Lines from several threads while the logger is reconfigured: every line
// arrives whole.
TEST(Logging, ConcurrentLinesAndReconfigurationKeepLinesWhole) {
    SetupLogging(true);
    const std::string marker = UniqueMarker("concurrent");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                LOG(INFO) << marker << ":" << t << ":" << i << ":end";
        });
    }
    for (int i = 0; i < 20; ++i)
        SetupLogging(true);
    for (auto& w : writers)
        w.join();
    el::Loggers::flushAll();
    auto lines = LinesWith(marker);
    EXPECT_EQ(lines.size(), 800u);
    for (const auto& line : lines)
        EXPECT_EQ(line.substr(line.size() - 4), ":end") << line;
}

// Whatever a caller logs, the line that reaches the file has its secrets
// masked by name and its length bounded, before Init as after it.
TEST(Logging, EveryLineIsMaskedAndBoundedInTheFile) {
    const std::string marker = UniqueMarker("masked");
    const std::string secret = "TopSecretValue0123456789";
    LOG(INFO) << marker << " password=" << secret << " {\"idToken\":\"" << secret << "\"}";
    LOG(INFO) << marker << "-long " << std::string(5 << 20, 'v');
    SetupLogging(true);
    LOG(WARNING) << marker << " apiKey=" << secret;
    el::Loggers::flushAll();
    const auto lines = LinesWith(marker);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line.substr(0, 200);
        EXPECT_LE(line.size(), kMaxLogLineBytes + 40);
    }
    EXPECT_NE(lines[0].find("password=TopS"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" bytes in all)"), std::string::npos);
}

// The file grows to its bound, then becomes the one previous file (the one
// before it goes) and a new file starts; in a process of its own, in a
// folder of its own, so no other test's log is rolled.
TEST(LoggingDeathTest, TheFileRollsOverAtItsBoundKeepingOnePreviousFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv("VORL_TEST_LOG_FOLDER");
    test::ScopedTempDir fresh;
    const std::string folder = inherited ? inherited : fresh.str();
    test::SetEnv("VORL_TEST_LOG_FOLDER", folder);
    const std::string line(kMaxLogLineBytes - 100, 'r');
    const size_t lines = 3 * kMaxLogFileBytes / line.size();
    EXPECT_EXIT(
        {
            std::filesystem::current_path(folder);
            SetupLogging(true);  // opens the log in this folder
            for (size_t i = 0; i < lines; ++i)
                LOG(INFO) << "line " << i << " " << line;
            el::Loggers::flushAll();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    test::SetEnv("VORL_TEST_LOG_FOLDER", std::nullopt);
    const std::filesystem::path current = std::filesystem::path(folder) / "vorllog.log";
    const std::filesystem::path previous =
        std::filesystem::path(folder) / (std::string("vorllog.log") + kPreviousLogSuffix);
    ASSERT_TRUE(std::filesystem::exists(current));
    ASSERT_TRUE(std::filesystem::exists(previous));
    EXPECT_LE(std::filesystem::file_size(current), kMaxLogFileBytes + kMaxLogLineBytes);
    EXPECT_LE(std::filesystem::file_size(previous), kMaxLogFileBytes + kMaxLogLineBytes);
    EXPECT_GE(std::filesystem::file_size(previous), kMaxLogFileBytes);
    // Only the two files: nothing else of the log was kept.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.path().filename().string().rfind("vorllog", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 2u);
    // The last line is in the current file.
    const auto last = test::ReadFile(current);
    ASSERT_TRUE(last.has_value());
    EXPECT_NE(last->find("line " + std::to_string(lines - 1) + " "), std::string::npos);
}

}  // namespace
}  // namespace VorlSdk

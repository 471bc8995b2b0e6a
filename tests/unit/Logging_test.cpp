#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "utils/Log.h"

namespace VorlSdk {
namespace {

// Lines of the log file (in the working directory) that hold `marker`.
std::vector<std::string> LinesWith(const std::string& marker) {
    std::vector<std::string> lines;
    std::ifstream in("vorllog.log");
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

}  // namespace
}  // namespace VorlSdk

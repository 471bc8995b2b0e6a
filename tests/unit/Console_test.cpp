#include "platform/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace VorlSdk {
namespace {

// The console's diagnostics go to a sink while one is set, and to the
// console itself otherwise.
TEST(Console, LinesGoToTheSinkWhileOneIsSetElseToTheConsole) {
    std::vector<std::pair<bool, std::string>> taken;
    Console::SetSink(
        [&taken](bool error, const std::string& line) { taken.emplace_back(error, line); });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Console::Out("to the game");
    Console::Err("an error to the game");
    Console::SetSink(nullptr);
    Console::Out("to standard output");
    Console::Err("to standard error");
    // Windows' text mode writes CR LF.
    auto lines = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    const std::string out = lines(::testing::internal::GetCapturedStdout());
    const std::string err = lines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(taken, (std::vector<std::pair<bool, std::string>>{{false, "to the game"},
                                                                {true, "an error to the game"}}));
    EXPECT_EQ(out, "to standard output\n");
    EXPECT_EQ(err, "to standard error\n");
}

}  // namespace
}  // namespace VorlSdk

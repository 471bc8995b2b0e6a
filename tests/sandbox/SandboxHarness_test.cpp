// The harness itself: how it runs a game program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "SandboxHarness.h"

namespace VorlE2e {
namespace {

std::map<std::string, std::string> ParseEnv(const std::string& text) {
    std::map<std::string, std::string> env;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

class GameEnvironmentTest : public ::testing::Test {
protected:
    SandboxProcess sandbox_;
    GameEnvironment game_{sandbox_};
};

TEST_F(GameEnvironmentTest, GameSeesOnlyTheEnvironmentMadeForIt) {
    ::setenv("VORL_E2E_FROM_THE_TEST", "1", 1);
    const ProgramResult result = game_.Run({"/usr/bin/env"});
    ::unsetenv("VORL_E2E_FROM_THE_TEST");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto env = ParseEnv(result.out);
    EXPECT_EQ(env.count("VORL_E2E_FROM_THE_TEST"), 0u);
    EXPECT_EQ(env.at("HOME"), game_.home().string());
    EXPECT_EQ(env.at("XDG_DATA_HOME"), game_.dataHome().string());
    EXPECT_EQ(env.at("VORL_SDK_API_BASE"), sandbox_.baseUrl());
    EXPECT_EQ(env.at("VORL_SDK_CA_FILE"), sandbox_.caFile().string());
    EXPECT_EQ(env.at("VORL_EOS_SIM_STATE"), game_.eosSimState().string());
    EXPECT_TRUE(fs::is_directory(game_.home()));
    EXPECT_TRUE(fs::is_directory(game_.dataHome()));
}

TEST_F(GameEnvironmentTest, GameRunsInItsOwnWorkingDirectory) {
    const ProgramResult result = game_.Run({"/bin/sh", "-c", "pwd; touch made-here"});
    EXPECT_EQ(result.out, game_.workDir().string() + "\n");
    EXPECT_TRUE(fs::exists(game_.workDir() / "made-here"));
}

TEST_F(GameEnvironmentTest, OutputAndExitCodeAreCollected) {
    const ProgramResult result = game_.Run({"/bin/sh", "-c", "echo out; echo err >&2; exit 7"});
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
}

TEST_F(GameEnvironmentTest, GameStillRunningAtItsTimeOutIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = game_.Run({"/bin/sleep", "30"}, 300ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 128 + 9);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace VorlE2e

// The README's quick starts, extracted and built as written
// (QuickStarts.cmake), run against the sandbox with its example
// configuration and the EOS simulator's example world, as a newcomer would.
#include <gtest/gtest.h>

#include "GameRun.h"

namespace VorlE2e {
namespace {

TEST(GameQuickStart, EachQuickStartBuysAsWritten) {
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> printed;  // texts its output holds
    };
    const Case cases[] = {
        {"C++",
         VORL_QUICK_START_CPP,
         {"init: 200 Epic Init Success!", "login: 200", "\"status\":1"}},
        {"C", VORL_QUICK_START_C, {"200 Epic Init Success!", "\"outcome\":\"paid\""}},
    };
    const fs::path exampleWorld = SandboxProgram().parent_path() / "eos-world.example.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxProcess::Options options;
        options.config = std::nullopt;  // the program's own example
        SandboxProcess sandbox(options);
        GameEnvironment env(sandbox);
        fs::copy_file(exampleWorld, env.eosSimState(), fs::copy_options::overwrite_existing);
        const ProgramResult run =
            env.Run({c.program, "-AUTH_PASSWORD=sandbox-exchange-code",
                     "-epicsandboxid=sandbox-sim", "-epicdeploymentid=deployment-sim"},
                    120s);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        for (const std::string& text : c.printed)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        const Json order = sandbox.Orders().at(0);
        EXPECT_EQ(order["productId"], "gems_60");
        EXPECT_EQ(order["fulfilments"], 1);
    }
}

}  // namespace
}  // namespace VorlE2e

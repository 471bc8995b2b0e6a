// The sandbox as a program: start, stop, configuration, state on disk, and
// where it is willing to listen.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "SdkRequests.h"

namespace VorlE2e {
namespace {

ProgramResult RunSandbox(std::vector<std::string> args) {
    args.insert(args.begin(), SandboxProgram().string());
    return RunProgram(ProgramLaunch{std::move(args), {}, {}, 30s});
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SandboxProcessTest, StopsCleanlyOnSigintAndSigterm) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        SandboxProcess sandbox;
        EXPECT_EQ(Send(sandbox, ConfigRequest())["code"], 200);
        EXPECT_EQ(sandbox.Stop(signal), 0) << sandbox.log();
    }
}

TEST(SandboxProcessTest, StateAndCertificatesSurviveARestart) {
    TempDir state;
    SandboxProcess::Options options;
    options.stateDir = state.path();
    std::string orderId;
    Json userId;
    std::string ca;
    {
        SandboxProcess sandbox(options);
        userId = Send(sandbox, LoginRequest("epic-a", IdToken("epic-a")))["userId"];
        orderId = Send(sandbox, CreateOrderRequest("gems_60"))["orderId"];
        ASSERT_EQ(Send(sandbox, PayResultRequest(orderId, "1", "ent-1"))["status"], 1);
        ca = ReadFile(sandbox.caFile());
        ASSERT_EQ(sandbox.Stop(), 0) << sandbox.log();
    }
    SandboxProcess sandbox(options);
    EXPECT_EQ(ReadFile(sandbox.caFile()), ca);
    EXPECT_EQ(Send(sandbox, LoginRequest("epic-a", IdToken("epic-a")))["userId"], userId);
    const Json orders = sandbox.Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["orderId"], orderId);
    // The SDK reports an unredeemed order again after a restart of the game:
    // answered as before, still fulfilled once.
    EXPECT_EQ(Send(sandbox, PayResultRequest(orderId, "1", "ent-1"))["status"], 1);
    EXPECT_EQ(sandbox.Orders()[0]["fulfilments"], 1);
    EXPECT_EQ(sandbox.Orders()[0]["payReports"].size(), 2u);
    EXPECT_NE(Send(sandbox, CreateOrderRequest("gems_60"))["orderId"], orderId);
}

// The state lives in a database that a change adds to (state.sqlite); the
// whole state file of an older sandbox is taken over once and kept aside.
TEST(SandboxProcessTest, TakesOverTheStateFileOfAnOlderSandboxOnce) {
    TempDir state;
    const Json older = {{"users", {{"epic-a", 100007}}},
                        {"nextUserId", 100008},
                        {"orderSequence", 3},
                        {"orders",
                         {{{"orderId", "SBX1-3"},
                           {"appId", kApp.appId},
                           {"productId", "gems_60"},
                           {"fulfilled", true},
                           {"fulfilments", 1},
                           {"epicEntitlementId", "ent-old"},
                           {"payReports", {{{"status", "1"}, {"code", 200}}}}}}},
                        {"attributions", {{{"appId", kApp.appId}, {"clientId", "c-1"}}}}};
    WriteFile(state.path() / "state.json", older.dump(2));
    SandboxProcess::Options options;
    options.stateDir = state.path();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "taken over" : "after a restart");
        SandboxProcess sandbox(options);
        EXPECT_EQ(Send(sandbox, LoginRequest("epic-a", IdToken("epic-a")))["userId"], 100007);
        // The first start adds an order of its own.
        const Json orders = sandbox.Orders();
        ASSERT_EQ(orders.size(), 1u + start);
        EXPECT_EQ(orders[0]["orderId"], "SBX1-3");
        EXPECT_EQ(orders[0]["payReports"].size(), 1u);
        EXPECT_EQ(sandbox.Events()["attributions"].size(), 1u);
        // The entitlement that credited the order is known as such.
        const std::string another = Send(sandbox, CreateOrderRequest("gems_60"))["orderId"];
        EXPECT_EQ(Send(sandbox, PayResultRequest(another, "1", "ent-old"))["code"], 409);
        ASSERT_EQ(sandbox.Stop(), 0) << sandbox.log();
    }
    EXPECT_FALSE(fs::exists(state.path() / "state.json"));
    EXPECT_TRUE(fs::exists(state.path() / "state.json.imported"));
    EXPECT_TRUE(fs::exists(state.path() / "state.sqlite"));
}

// The sandbox accepts whatever a signed request asks for, so it never
// listens beyond loopback; a bad argument stops it before it listens at all.
TEST(SandboxProcessTest, RefusesBadArgumentsAndHostsBeyondLoopback) {
    TempDir state;
    const std::string dir = state.path().string();
    struct Case {
        std::vector<std::string> args;
        const char* message;  // in standard error
    };
    const Case cases[] = {
        {{}, "usage:"},                                         // no state folder
        {{"--state-dir", dir, "--port", "70000"}, "usage:"},    // no such port
        {{"--state-dir", dir, "--port", "eighty"}, "usage:"},   // not a number
        {{"--state-dir", dir, "--listen-anywhere"}, "usage:"},  // unknown
        {{"--state-dir", dir, "--host", "0.0.0.0"}, "loopback"},
        {{"--state-dir", dir, "--host", "::"}, "loopback"},
        {{"--state-dir", dir, "--host", "192.0.2.10"}, "loopback"},
        {{"--state-dir", dir, "--host", "127.0.0.2"}, "loopback"},
        {{"--state-dir", dir, "--host", "example.com"}, "loopback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult result = RunSandbox(c.args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST(SandboxProcessTest, ListensOnLoopbackSpellings) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        SandboxProcess::Options options;
        options.extraArgs = {"--host", host};
        SandboxProcess sandbox(options);  // expects "listening https://127.0.0.1:PORT"
        EXPECT_EQ(Send(sandbox, ConfigRequest())["code"], 200);
    }
}

TEST(SandboxProcessTest, ServesPlainHttpWhenAsked) {
    SandboxProcess::Options options;
    options.plainHttp = true;
    SandboxProcess sandbox(options);
    EXPECT_EQ(sandbox.baseUrl().rfind("http://", 0), 0u);
    EXPECT_EQ(Send(sandbox, ConfigRequest())["code"], 200);
    EXPECT_FALSE(fs::exists(sandbox.caFile()));
}

TEST(SandboxProcessTest, StartsWithTheExampleConfigurationBesideTheProgram) {
    const fs::path example = SandboxProgram().parent_path() / "sandbox.example.json";
    const Json config = Json::parse(ReadFile(example), nullptr, true, /*ignore_comments=*/true);
    const Json& app = config["apps"][0];
    const std::string appId = app["appId"];
    const std::string appKey = app["appKey"];

    SandboxProcess::Options options;
    options.config = std::nullopt;
    SandboxProcess sandbox(options);
    const Json reply = Send(sandbox, ConfigRequest(TestApp{appId.c_str(), appKey.c_str()}));
    EXPECT_EQ(reply["code"], 200) << reply;
    EXPECT_EQ(reply["epicProductId"], app["epicProductId"]);
    const Json products =
        Send(sandbox, ProductsRequest("1", "999", TestApp{appId.c_str(), appKey.c_str()}));
    EXPECT_EQ(products["productList"], config["products"]);
}

TEST(SandboxProcessTest, RefusesAConfigurationItCannotUse) {
    Json noKey = TestConfig();
    noKey["apps"][1].erase("appKey");
    Json twice = TestConfig();
    twice["products"][2]["productId"] = "gems_60";
    Json textPrice = TestConfig();
    textPrice["products"][0]["priceAmountMicros"] = "990000";
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"{ not json", "not valid JSON"},
        {noKey.dump(), "apps[1].appKey must be a text"},
        {twice.dump(), "products[2].productId 'gems_60' is listed twice"},
        {textPrice.dump(), "products[0].priceAmountMicros must be an integer"},
        {R"({"apps": [], "products": []})", "apps must list at least one application"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        WriteFile(dir.path() / "config.json", c.text);
        const ProgramResult result =
            RunSandbox({"--state-dir", (dir.path() / "state").string(), "--config",
                        (dir.path() / "config.json").string()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST(SandboxProcessTest, RefusesAStateFolderInUseOrAStateFileItDoesNotKnow) {
    SandboxProcess running;
    ProgramResult result = RunSandbox({"--state-dir", running.stateDir().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("another vorl-sandbox"), std::string::npos) << result.err;

    TempDir state;
    WriteFile(state.path() / "state.json", R"({"orders": "none"})");
    result = RunSandbox({"--state-dir", state.path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("not a sandbox state file"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(state.path() / "state.json"), R"({"orders": "none"})");

    TempDir database;
    WriteFile(database.path() / "state.sqlite", std::string(4096, 'z'));
    result = RunSandbox({"--state-dir", database.path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("is not a sandbox state database"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(database.path() / "state.sqlite"), std::string(4096, 'z'));
}

}  // namespace
}  // namespace VorlE2e

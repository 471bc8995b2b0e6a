// PostEvent as a game calls it: the bodies the sandbox receives and the
// event counter across threads and restarts.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <set>
#include <sstream>

#include "GameRun.h"

namespace VorlE2e {
namespace {

// The time a game run printed for `mark`.
long long MarkAt(const GameRun& run, const std::string& mark) {
    for (const Json& line : run.lines) {
        if (line.value("mark", "") == mark) return line["atMs"];
    }
    ADD_FAILURE() << "no mark " << mark;
    return 0;
}

// A tracking server that never answers holds up nothing else: events have
// workers and a queue of their own. Twenty-four events posted before Init
// wait for it while Init answers within its bound, and Login answers within
// a second of its own reply.
TEST(GameEvents, AHangingTrackingServerHoldsUpNeitherInitNorLogin) {
    constexpr int kTimeoutMs = 20000;
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    WriteEosWorld(env, PurchaseWorld());
    env.Set("VORL_SDK_TIMEOUT_MS", std::to_string(kTimeoutMs));
    sandbox.AddFaults(
        {{"path", kTrackPath}, {"kind", "delay"}, {"ms", 10 * 60 * 1000}, {"times", 1000}});
    std::vector<std::string> commands = {"-AUTH_PASSWORD=" + kExchangeCode};
    for (int i = 0; i < 24; ++i)
        commands.insert(commands.end(), {"post", "early_" + std::to_string(i), "", "nan"});
    commands.insert(commands.end(), {"mark", "init", "init", kApp.appId, kApp.appKey, "login",
                                     "wait", "2", std::to_string(kTimeoutMs), "exit"});
    const GameRun game = RunGame(env, commands);
    ASSERT_EQ(game.callbacks.size(), 2u) << game.result.out;
    ExpectCallback(game.callbacks[0], 200, "Epic Init Success!", true);
    EXPECT_EQ(game.callbacks[1]["code"], 200) << game.callbacks[1].dump();
    const long long initMs = game.callbacks[0]["atMs"].get<long long>() - MarkAt(game, "init");
    EXPECT_LT(initMs, kTimeoutMs);
    const Json logins = sandbox.Requests(kLoginPath);
    ASSERT_EQ(logins.size(), 1u);
    const long long loginMs =
        game.callbacks[1]["atMs"].get<long long>() - logins[0]["receivedAt"].get<long long>();
    EXPECT_LT(loginMs, 1000);
    // No tracking request was ever answered: every event waited on the
    // server while the rest went by.
    EXPECT_TRUE(sandbox.Requests(kTrackPath).empty());
    RecordProperty("initMs", std::to_string(initMs));
    RecordProperty("loginAfterItsReplyMs", std::to_string(loginMs));
    std::cout << "Init took " << initMs << " ms, Login answered " << loginMs
              << " ms after its reply, with the tracking server hanging\n";
}

TEST(GameEvents, GameEventsAreSentAsBuiltAndProblemsLogged) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    RunGame(env,
            Concat({{"init",
                     kApp.appId,
                     kApp.appKey,
                     "set-level",
                     "9",
                     "post",
                     "level_up",
                     R"({"stage":3})",
                     "2.5",
                     "post",
                     "no_value",
                     "",
                     "nan",
                     "post",
                     "bad-name",
                     "",
                     "1",
                     "post",
                     "spaced",
                     R"({"my key":1})",
                     "0",
                     "post",
                     "broken",
                     "not json",
                     "0",
                     "post",
                     "qel_level_achieved",
                     "",
                     "nan"},
                    WaitForGo(env),
                    {"exit"}}),
            [&] { return sandbox.Events()["events"].size() == 7; });

    const std::string levelUp = RawEventBody(sandbox, "qel_self_level_up");
    const Json body = Json::parse(levelUp);
    EXPECT_EQ(body["value"], 2.5);
    EXPECT_EQ(body["eventOrder"], "n2");
    EXPECT_NE(levelUp.find(R"("context":{"os":")"), std::string::npos);
    EXPECT_NE(levelUp.find(R"(","stage":3,"tz":")"), std::string::npos);
    EXPECT_EQ(body["context"].size(), 4u);
    EXPECT_EQ(levelUp, body.dump());  // compact, keys ascending, as sent

    EXPECT_FALSE(EventsNamed(sandbox, "qel_self_no_value").at(0).contains("value"));
    EXPECT_EQ(EventsNamed(sandbox, "qel_self_bad-name").at(0)["value"], 1.0);
    EXPECT_EQ(EventsNamed(sandbox, "qel_self_spaced").at(0)["context"]["my key"], 1);
    EXPECT_EQ(EventsNamed(sandbox, "qel_self_broken").at(0)["context"].size(), 3u);
    const Json achieved = EventsNamed(sandbox, "qel_level_achieved").at(0);
    EXPECT_EQ(achieved["context"]["level"], 9);

    const std::string log = ReadText(env.workDir() / "vorllog.log");
    EXPECT_NE(log.find("Post Event Name Error:bad-name"), std::string::npos);
    EXPECT_NE(log.find("Post Event Param Error:my key"), std::string::npos);
    EXPECT_NE(log.find("Post Event Param Error, Not Valid JSON:not json"), std::string::npos);
}

TEST(GameEvents, ConcurrentEventsNeverRepeatOrSkipANumber) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    const GameRun game =
        RunGame(env,
                Concat({{"init", kApp.appId, kApp.appKey, "post-threads", "8", "100"},
                        WaitForGo(env),
                        {"exit"}}),
                // Counted, not fetched: the whole list of 800 events
                // every 50 ms would load the machine the game runs on.
                [&] { return sandbox.Stats().value(kTrackPath, 0) >= 801; });
    // What went otherwise than an answered event, should any be missing.
    std::string unusual;
    std::istringstream sandboxLog(sandbox.log());
    for (std::string line; std::getline(sandboxLog, line);) {
        if (line.find("-> HTTP 200") == std::string::npos) unusual += line + "\n";
    }
    std::istringstream gameLog(ReadText(env.workDir() / "vorllog.log"));
    for (std::string line; std::getline(gameLog, line);) {
        if (line.find("[ERROR]") != std::string::npos ||
            line.find("[WARNING]") != std::string::npos) {
            unusual += line + "\n";
        }
    }
    SCOPED_TRACE("the sandbox's other lines and the SDK's errors:\n" + unusual +
                 "the game's own:\n" + game.result.err);
    std::set<std::string> orders;
    size_t threadEvents = 0;
    const Json events = sandbox.Events()["events"];
    for (const Json& body : events) {
        orders.insert(body["eventOrder"].get<std::string>());
        threadEvents += body["event"] == "qel_self_thread_event" ? 1 : 0;
    }
    EXPECT_EQ(threadEvents, 800u);
    ASSERT_EQ(orders.size(), 801u);
    for (int k = 1; k <= 801; ++k)
        EXPECT_EQ(orders.count("n" + std::to_string(k)), 1u) << k;
}

// A game killed in the middle of a burst of events: whatever it sent, the
// next start goes on above it and repeats no eventOrder.
TEST(GameEvents, ACrashInABurstNeverRepeatsAnEventOrder) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    RunGame(env, {"init", kQuietApp.appId, kQuietApp.appKey, "burst-die", "300"}, {},
            128 + SIGKILL);
    const size_t sentBefore = EventsNamed(sandbox, "qel_self_burst").size();
    RunGame(env, {"init", kQuietApp.appId, kQuietApp.appKey, "post", "after", "", "nan", "post",
                  "after", "", "nan", "pump", "500", "exit"});
    std::set<long> orders;
    long highestBefore = 0;
    const Json events = sandbox.Events()["events"];
    for (const Json& body : events) {
        const long order = std::stol(body["eventOrder"].get<std::string>().substr(1));
        EXPECT_TRUE(orders.insert(order).second) << "repeated " << body.dump();
        if (body["event"] == "qel_self_burst") highestBefore = std::max(highestBefore, order);
    }
    EXPECT_GT(sentBefore, 0u);
    for (const Json& after : EventsNamed(sandbox, "qel_self_after"))
        EXPECT_GT(std::stol(after["eventOrder"].get<std::string>().substr(1)), highestBefore);
}

}  // namespace
}  // namespace VorlE2e

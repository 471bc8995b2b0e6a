// PostEvent as a game calls it: the bodies the sandbox receives and the
// event counter across threads and restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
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

// The orders of the tracking bodies the sandbox received, as numbers.
std::vector<long long> OrdersSent(const SandboxProcess& sandbox, const std::string& event = "") {
    std::vector<long long> orders;
    const Json events = sandbox.Events()["events"];
    for (const Json& body : events) {
        if (event.empty() || body["event"] == event)
            orders.push_back(std::stoll(body["eventOrder"].get<std::string>().substr(1)));
    }
    std::sort(orders.begin(), orders.end());
    return orders;
}

long long StoredOrder(const GameEnvironment& env) {
    const Json appConf = Json::parse(ReadText(AppConf(env, kQuietApp.appId)), nullptr, false);
    return appConf.is_object() ? appConf.value("EventOrder", -1LL) : -1;
}

// A game that exits cleanly after ten events gives back the orders it
// reserved and did not use: the next start continues at exactly the next one.
TEST(GameEvents, ACleanExitLeavesTheNextStartNoGap) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    std::vector<std::string> commands = {"init", kQuietApp.appId, kQuietApp.appKey};
    for (int i = 0; i < 9; ++i)
        commands.insert(commands.end(), {"post", "play", "", "nan"});
    RunGame(env, Concat({commands, WaitForGo(env), {"exit"}}),
            [&] { return sandbox.Stats().value(kTrackPath, 0) >= 10; });
    const std::vector<long long> first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(OrdersSent(sandbox), first);
    EXPECT_EQ(StoredOrder(env), 10);

    fs::remove(env.workDir() / "go");
    RunGame(env, Concat({{"init", kQuietApp.appId, kQuietApp.appKey}, WaitForGo(env), {"exit"}}),
            [&] { return EventsNamed(sandbox, "qel_startup").size() == 2; });
    EXPECT_EQ(OrdersSent(sandbox, "qel_startup"), (std::vector<long long>{1, 11}));
    EXPECT_EQ(StoredOrder(env), 11);
}

// Two games of one application posting at once, each from two threads: their
// blocks of orders are reserved one after another under AppConf's lock, so
// no order goes out twice, and a third start after both repeats none either.
TEST(GameEvents, TwoGamesPostingAtOnceRepeatNoOrder) {
    constexpr int kThreads = 2;
    constexpr int kEach = 400;  // several blocks per game
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    const fs::path start = env.workDir() / "start";
    const auto game = [&](const std::string& name) {
        std::vector<std::string> argv = TestGameCommand();
        argv.insert(argv.end(), kLaunchArgs.begin(), kLaunchArgs.end());
        for (const std::string& command :
             Concat({{"init", kQuietApp.appId, kQuietApp.appKey, "wait-file", env.GamePath(start),
                      "90000", "post-threads-as", name, std::to_string(kThreads),
                      std::to_string(kEach)},
                     WaitForGo(env),
                     {"exit"}}))
            argv.push_back(command);
        return env.Start(argv, 120s);
    };
    const auto one = game("one");
    const auto two = game("two");
    const size_t total = 2 + 2 * kThreads * kEach;
    // Both are past Init before either posts; then both have sent everything
    // before either exits.
    const auto waitFor = [&](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (!condition() && std::chrono::steady_clock::now() < end &&
               !(one->Finished() && two->Finished()))
            std::this_thread::sleep_for(50ms);
    };
    waitFor([&] { return sandbox.Stats().value(kTrackPath, 0) >= 2; });
    std::ofstream(start) << "go";
    waitFor([&] { return sandbox.Stats().value(kTrackPath, size_t{0}) >= total; });
    std::ofstream(env.workDir() / "go") << "go";
    for (const auto& running : {one.get(), two.get()}) {
        const ProgramResult result = running->Wait();
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }

    const std::vector<long long> orders = OrdersSent(sandbox);
    ASSERT_EQ(orders.size(), total);
    EXPECT_EQ(std::adjacent_find(orders.begin(), orders.end()), orders.end())
        << "an order went out twice";
    EXPECT_EQ(OrdersSent(sandbox, "qel_self_one").size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_GE(StoredOrder(env), orders.back());

    fs::remove(env.workDir() / "go");
    RunGame(env, Concat({{"init", kQuietApp.appId, kQuietApp.appKey}, WaitForGo(env), {"exit"}}),
            [&] { return EventsNamed(sandbox, "qel_startup").size() == 3; });
    const std::vector<long long> startups = OrdersSent(sandbox, "qel_startup");
    ASSERT_EQ(startups.size(), 3u);
    EXPECT_GT(startups.back(), orders.back());
}

}  // namespace
}  // namespace VorlE2e

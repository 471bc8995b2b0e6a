// Init, PostEvent and QueryProducts as a game calls them: the test game links
// the shared library, the sandbox answers, the EOS simulator runs EOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "SandboxHarness.h"
#include "SdkRequests.h"

namespace VorlE2e {
namespace {

const std::vector<std::string> kLaunchArgs = {"-epicsandboxid=sb-e2e", "-epicdeploymentid=dep-e2e"};

struct GameRun {
    ProgramResult result;
    std::vector<Json> callbacks;  // in the order they were printed
    std::vector<Json> lines;      // every line the game printed
};

// Runs the test game with `commands`. When `until` is given, the game is
// expected to wait for the file "go" in its working folder (wait-file), which
// is made once `until` holds, that is once the sandbox has seen what the
// test needs.
GameRun RunGame(const GameEnvironment& env, std::vector<std::string> commands,
                const std::function<bool()>& until = {}) {
    std::vector<std::string> argv = {VORL_TEST_GAME_PROGRAM};
    argv.insert(argv.end(), kLaunchArgs.begin(), kLaunchArgs.end());
    argv.insert(argv.end(), commands.begin(), commands.end());
    auto run = std::async(std::launch::async, [&env, argv] { return env.Run(argv, 120s); });
    if (until) {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (run.wait_for(50ms) != std::future_status::ready) {
            if (until() || std::chrono::steady_clock::now() > end) {
                std::ofstream(env.workDir() / "go") << "go";
                break;
            }
        }
    }
    GameRun game{run.get(), {}, {}};
    std::istringstream out(game.result.out);
    for (std::string line; std::getline(out, line);) {
        Json parsed = Json::parse(line, nullptr, false);
        if (parsed.is_discarded()) continue;
        game.lines.push_back(parsed);
        if (parsed.contains("callback")) game.callbacks.push_back(parsed);
    }
    EXPECT_EQ(game.result.exitCode, 0) << game.result.err;
    EXPECT_FALSE(game.result.timedOut);
    return game;
}

std::vector<std::string> WaitForGo(const GameEnvironment& env) {
    return {"wait-file", (env.workDir() / "go").string(), "90000"};
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<std::string> Paths(const Json& requests) {
    std::vector<std::string> paths;
    for (const Json& r : requests)
        paths.push_back(r["path"]);
    return paths;
}

size_t Count(const Json& requests, const std::string& path) {
    size_t n = 0;
    for (const Json& r : requests)
        n += r["path"] == path ? 1 : 0;
    return n;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path AppConf(const GameEnvironment& env, const std::string& appId) {
    return env.dataHome() / "VorlEpicExeSdk" / appId / "AppConf";
}

void ExpectCallback(const Json& callback, int code, const std::string& msg, bool callingThread) {
    EXPECT_EQ(callback["code"], code) << callback.dump();
    EXPECT_EQ(callback["msg"], msg) << callback.dump();
    EXPECT_EQ(callback["callingThread"], callingThread) << callback.dump();
}

// The tracking bodies the sandbox received, by event name.
std::vector<Json> EventsNamed(const SandboxProcess& sandbox, const std::string& event) {
    std::vector<Json> found;
    const Json events = sandbox.Events()["events"];
    for (const Json& body : events) {
        if (body["event"] == event) found.push_back(body);
    }
    return found;
}

// The raw tracking body of an event, as it went over the wire.
std::string RawEventBody(const SandboxProcess& sandbox, const std::string& event) {
    for (const Json& r : sandbox.Requests(kTrackPath)) {
        if (Json::parse(r["body"].get<std::string>())["event"] == event) return r["body"];
    }
    return "";
}

TEST(GameInit, FirstStartFetchesConfigurationPostsStartupPrefetchesAndAttributes) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    const GameRun game =
        RunGame(env, Concat({{"init", kApp.appId, kApp.appKey}, WaitForGo(env), {"exit"}}), [&] {
            return ReadText(AppConf(env, kApp.appId)).find("\"AttributionFlag\":1") !=
                       std::string::npos &&
                   Count(sandbox.Requests(), kProductsPath) == 1;
        });
    ASSERT_EQ(game.callbacks.size(), 1u);
    ExpectCallback(game.callbacks[0], 200, "Epic Init Success!", true);
    EXPECT_EQ(game.callbacks[0]["data"], "");

    const Json requests = sandbox.Requests();
    const std::vector<std::string> paths = Paths(requests);
    ASSERT_EQ(paths.size(), 4u);
    // The start-up event and the configuration go out together, so they may
    // arrive in either order; the product prefetch and the attribution
    // follow the configuration reply.
    EXPECT_EQ(
        std::multiset<std::string>(paths.begin(), paths.end()),
        (std::multiset<std::string>{kConfigPath, kTrackPath, kProductsPath, kAttributionPath}));
    const auto position = [&](const char* path) {
        return std::find(paths.begin(), paths.end(), path) - paths.begin();
    };
    EXPECT_LT(position(kConfigPath), position(kProductsPath));
    EXPECT_LT(position(kConfigPath), position(kAttributionPath));
    for (const Json& r : requests) {
        if (r["path"] != kTrackPath) {
            EXPECT_EQ(r["signatureValid"], true) << r["path"];
        }
    }
    const Json config = sandbox.Requests(kConfigPath).at(0);
    EXPECT_TRUE(std::regex_match(
        config["body"].get<std::string>(),
        std::regex(std::string("appId=") + kApp.appId +
                   "&os=Windows&sdkVer=EpicEXE_1.0.0&sdkType=html5&clientId=[0-9a-f]{32}"
                   "&runPlatform=html5&gamePlatform=epic&osign=[0-9a-f]{32}")))
        << config["body"];

    const std::vector<Json> startup = EventsNamed(sandbox, "qel_startup");
    ASSERT_EQ(startup.size(), 1u);
    EXPECT_EQ(startup[0]["eventOrder"], "n1");
    EXPECT_EQ(startup[0]["appId"], kApp.appId);
    EXPECT_FALSE(startup[0].contains("value"));
    EXPECT_EQ(startup[0]["userId"], -1);
    EXPECT_EQ(startup[0]["serverId"], "_unknown");
    EXPECT_EQ(startup[0]["context"].size(), 3u);
    EXPECT_EQ(ReadText(AppConf(env, kApp.appId)), R"({"AttributionFlag":1,"EventOrder":1})");
}

TEST(GameInit, SecondStartSkipsAttributionAndContinuesTheCounter) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    auto startupEvents = [&] { return EventsNamed(sandbox, "qel_startup").size(); };
    RunGame(env, Concat({{"init", kApp.appId, kApp.appKey}, WaitForGo(env), {"exit"}}), [&] {
        return ReadText(AppConf(env, kApp.appId)).find("\"AttributionFlag\":1") !=
                   std::string::npos &&
               startupEvents() == 1;
    });
    fs::remove(env.workDir() / "go");
    RunGame(env, Concat({{"init", kApp.appId, kApp.appKey}, WaitForGo(env), {"exit"}}),
            [&] { return startupEvents() == 2; });

    EXPECT_EQ(Count(sandbox.Requests(), kAttributionPath), 1u);
    const std::vector<Json> startup = EventsNamed(sandbox, "qel_startup");
    ASSERT_EQ(startup.size(), 2u);
    std::set<std::string> orders = {startup[0]["eventOrder"], startup[1]["eventOrder"]};
    EXPECT_EQ(orders, (std::set<std::string>{"n1", "n2"}));
    EXPECT_EQ(ReadText(AppConf(env, kApp.appId)), R"({"AttributionFlag":1,"EventOrder":2})");
}

TEST(GameInit, OnlyATestDeviceWritesLogLinesAfterTheConfigurationReply) {
    SandboxProcess sandbox;
    const std::regex sdkLine(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[[A-Z]+\]: .*)");
    for (const TestApp& app : {kApp, kQuietApp}) {
        GameEnvironment env(sandbox);
        RunGame(env, Concat({{"init", app.appId, app.appKey}, WaitForGo(env), {"exit"}}), [&] {
            return ReadText(AppConf(env, app.appId)).find("\"AttributionFlag\":1") !=
                   std::string::npos;
        });
        const std::string log = ReadText(env.workDir() / "vorllog.log");
        // Logging is off from the start of Init: its own early lines never appear.
        EXPECT_EQ(log.find("Init AppId:"), std::string::npos) << app.appId;
        if (app.appId == kApp.appId) {
            EXPECT_NE(log.find("[EOS SDK] Initializing ..."), std::string::npos);
            EXPECT_NE(log.find("Send Attribution Success."), std::string::npos);
            std::istringstream lines(log);
            size_t formatted = 0;
            for (std::string line; std::getline(lines, line);) {
                formatted += std::regex_match(line, sdkLine) ? 1 : 0;
            }
            EXPECT_GT(formatted, 3u);
            // Secrets stay out of the log even on a test device.
            EXPECT_EQ(log.find(std::string(kApp.appId) + "-secret"), std::string::npos);
            EXPECT_EQ(log.find(kApp.appKey), std::string::npos);
        } else {
            EXPECT_EQ(log, "") << app.appId;
        }
    }
}

TEST(GameInit, ConfigurationFailureIsRelayedFromAWorkerThenInitAnswers) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    sandbox.AddFaults(
        {{"path", kConfigPath}, {"kind", "code"}, {"code", 401}, {"msg", "app suspended"}});
    const GameRun game = RunGame(env, {"init", kApp.appId, kApp.appKey, "exit"});
    ASSERT_EQ(game.callbacks.size(), 2u);
    ExpectCallback(game.callbacks[0], 401, "app suspended", false);
    EXPECT_EQ(Json::parse(game.callbacks[0]["data"].get<std::string>())["code"], 401);
    // Without the configuration EOS has no product id.
    ExpectCallback(game.callbacks[1], -402, "Epic Init Failure!", true);
}

TEST(GameInit, MissingProductIdFailsAndALaterInitSucceeds) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    sandbox.AddFaults({{"path", kConfigPath},
                       {"kind", "notJson"},
                       {"body", R"({"code":200,"msg":"ok","isTestDevice":0})"}});
    const GameRun game = RunGame(env, {"init", kApp.appId, kApp.appKey, "init", kApp.appId,
                                       kApp.appKey, "init", kApp.appId, kApp.appKey, "exit"});
    ASSERT_EQ(game.callbacks.size(), 3u);
    ExpectCallback(game.callbacks[0], -402, "Epic Init Failure!", true);
    ExpectCallback(game.callbacks[1], 200, "Epic Init Success!", true);
    ExpectCallback(game.callbacks[2], 200, "Sdk already init.", true);
    EXPECT_EQ(Count(sandbox.Requests(), kConfigPath), 2u);
}

TEST(GameInit, GameSuppliedSettingsWinAndAreCompletedInPlace) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    const GameRun game = RunGame(env, {"init-info", kApp.appId, kApp.appKey, "productName=My Game",
                                       "sandboxId=game-sb", ";", "exit"});
    ASSERT_EQ(game.callbacks.size(), 1u);
    ExpectCallback(game.callbacks[0], 200, "Epic Init Success!", true);
    Json info;
    for (const Json& line : game.lines) {
        if (line.contains("gameInfo")) info = line["gameInfo"];
    }
    EXPECT_EQ(info["productName"], "My Game");
    EXPECT_EQ(info["sandboxId"], "game-sb");
    EXPECT_EQ(info["deploymentId"], "dep-e2e");
    EXPECT_EQ(info["productVersion"], "1.0.0");
    EXPECT_EQ(info["productId"], std::string(kApp.appId) + "-product");
    EXPECT_EQ(info["clientId"], std::string(kApp.appId) + "-client");
    EXPECT_EQ(info["clientSecret"], std::string(kApp.appId) + "-secret");
}

TEST(GameProducts, AQueryBeforeInitWaitsForTheWorkersAndCarriesNoIdentity) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    const GameRun game =
        RunGame(env, {"query", "init", kApp.appId, kApp.appKey, "wait", "2", "30000", "exit"});
    ASSERT_EQ(game.callbacks.size(), 2u);
    // The two answers may come in either order: the query's reply arrives on
    // a worker while Init still waits for the configuration.
    for (const Json& callback : game.callbacks) {
        if (callback["callingThread"] == true) {
            ExpectCallback(callback, 200, "Epic Init Success!", true);
        } else {
            EXPECT_NE(callback["code"], 200) << callback.dump();  // refused: no app id
        }
    }
    // Sent first in the queue, but not necessarily first to arrive: the
    // prefetch after the configuration reply may overtake it.
    size_t withoutIdentity = 0;
    const Json products = sandbox.Requests(kProductsPath);
    for (const Json& r : products) {
        const std::string body = r["body"];
        withoutIdentity += body.rfind(
                               "appId=&os=&sdkVer=&sdkType=&clientId=&runPlatform="
                               "&gamePlatform=&page=1&pageSize=999&osign=",
                               0) == 0
                               ? 1
                               : 0;
    }
    EXPECT_EQ(withoutIdentity, 1u) << products.dump();
}

TEST(GameProducts, AFailedFetchIsRelayedAndRetriedThenServedFromMemory) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    // The prefetch and the game's first query both meet the fault.
    sandbox.AddFaults({{"path", kProductsPath},
                       {"kind", "code"},
                       {"code", 4321},
                       {"msg", "catalogue down"},
                       {"times", 2}});
    const GameRun game = RunGame(
        env,
        Concat({{"init", kApp.appId, kApp.appKey},
                WaitForGo(env),
                {"query", "wait", "2", "30000", "query", "wait", "3", "30000", "query", "exit"}}),
        [&] { return Count(sandbox.Requests(), kProductsPath) == 1; });
    ASSERT_EQ(game.callbacks.size(), 4u);
    ExpectCallback(game.callbacks[0], 200, "Epic Init Success!", true);
    ExpectCallback(game.callbacks[1], 4321, "catalogue down", false);
    EXPECT_EQ(game.callbacks[1]["data"], R"({"code":4321,"msg":"catalogue down"})");
    ExpectCallback(game.callbacks[2], 200, "Success", false);  // fetched again
    ExpectCallback(game.callbacks[3], 200, "Success", true);   // from memory
    EXPECT_EQ(game.callbacks[3]["data"], game.callbacks[2]["data"]);
    const Json data = Json::parse(game.callbacks[3]["data"].get<std::string>());
    EXPECT_EQ(data["code"], 200);
    EXPECT_EQ(data["msg"], "Success");
    std::set<std::string> ids;
    for (const Json& p : data["productList"]) {
        ids.insert(p["productId"].get<std::string>());
        EXPECT_EQ(p.size(), 4u);
    }
    EXPECT_EQ(ids, (std::set<std::string>{"gems_60", "gems_330"}));
    EXPECT_EQ(Count(sandbox.Requests(), kProductsPath), 3u);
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
    RunGame(env,
            Concat({{"init", kApp.appId, kApp.appKey, "post-threads", "8", "100"},
                    WaitForGo(env),
                    {"exit"}}),
            [&] { return sandbox.Events()["events"].size() == 801; });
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

}  // namespace
}  // namespace VorlE2e

// Running the test game against a sandbox and reading what it printed, for
// the end-to-end tests of the SDK's exports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "EosWorldBuilder.h"
#include "SandboxHarness.h"
#include "SdkRequests.h"

namespace VorlE2e {

inline const std::vector<std::string> kLaunchArgs = {"-epicsandboxid=sb-e2e",
                                                     "-epicdeploymentid=dep-e2e"};

struct GameRun {
    ProgramResult result;
    std::vector<Json> callbacks;  // in the order they were printed
    std::vector<Json> lines;      // every line the game printed
};

// Runs the test game with `commands`. When `until` is given, the game is
// expected to wait for the file "go" in its working folder (wait-file), which
// is made once `until` holds, that is once the sandbox has seen what the
// test needs.
inline GameRun RunGame(const GameEnvironment& env, std::vector<std::string> commands,
                       const std::function<bool()>& until = {}, int expectedExit = 0) {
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
    EXPECT_EQ(game.result.exitCode, expectedExit) << game.result.err;
    EXPECT_FALSE(game.result.timedOut);
    return game;
}

inline std::vector<std::string> WaitForGo(const GameEnvironment& env) {
    return {"wait-file", (env.workDir() / "go").string(), "90000"};
}

inline std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<std::string> Paths(const Json& requests) {
    std::vector<std::string> paths;
    for (const Json& r : requests)
        paths.push_back(r["path"]);
    return paths;
}

inline size_t Count(const Json& requests, const std::string& path) {
    size_t n = 0;
    for (const Json& r : requests)
        n += r["path"] == path ? 1 : 0;
    return n;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline fs::path AppConf(const GameEnvironment& env, const std::string& appId) {
    return env.dataHome() / "VorlEpicExeSdk" / appId / "AppConf";
}

inline void ExpectCallback(const Json& callback, int code, const std::string& msg,
                           bool callingThread) {
    EXPECT_EQ(callback["code"], code) << callback.dump();
    EXPECT_EQ(callback["msg"], msg) << callback.dump();
    EXPECT_EQ(callback["callingThread"], callingThread) << callback.dump();
}

// The tracking bodies the sandbox received, by event name.
inline std::vector<Json> EventsNamed(const SandboxProcess& sandbox, const std::string& event) {
    std::vector<Json> found;
    const Json events = sandbox.Events()["events"];
    for (const Json& body : events) {
        if (body["event"] == event) found.push_back(body);
    }
    return found;
}

// The raw tracking body of an event, as it went over the wire.
inline std::string RawEventBody(const SandboxProcess& sandbox, const std::string& event) {
    for (const Json& r : sandbox.Requests(kTrackPath)) {
        if (Json::parse(r["body"].get<std::string>())["event"] == event) return r["body"];
    }
    return "";
}

// The Epic account of the purchase tests and the exchange code that logs
// it in; the first account the sandbox sees becomes user 100001.
inline const std::string kAccountId = "0e2e0000000000000000000000000001";
inline const std::string kExchangeCode = "code-e2e";
inline const std::string kFirstUserId = "100001";

// The EOS world of the purchase tests: the account, and the offers of the
// test catalogue (gems_60 sells offer-60, which succeeds; gems_330 sells
// offer-330, whose checkout the player cancels).
inline VorlSdk::test::EosWorldBuilder PurchaseWorld() {
    return VorlSdk::test::EosWorldBuilder()
        .Account(kExchangeCode, kAccountId)
        .Offer("offer-60", "success", {{"entitlementName", "gems-60"}})
        .Offer("offer-330", "cancel");
}

inline void WriteEosWorld(const GameEnvironment& env, const std::string& world) {
    std::ofstream(env.eosSimState(), std::ios::binary | std::ios::trunc) << world;
}

// The simulator's world as the game left it.
inline Json EosWorld(const GameEnvironment& env) {
    return Json::parse(ReadText(env.eosSimState()), nullptr, false);
}

// Init of the test app, then Login with the account's exchange code, and the
// wait for both answers.
inline std::vector<std::string> InitAndLogin() {
    return {"-AUTH_PASSWORD=" + kExchangeCode,
            "init",
            kApp.appId,
            kApp.appKey,
            "login",
            "wait",
            "2",
            "30000"};
}

// Pumps until the SDK's log holds `text` (the test app logs).
inline std::vector<std::string> WaitForLog(const std::string& text) {
    return {"wait-contains", "vorllog.log", text, "30000"};
}

inline fs::path OrderStore(const GameEnvironment& env, const std::string& userId = kFirstUserId) {
    return env.dataHome() / "VorlEpicExeSdk" / kApp.appId / userId / "UnconsumedOrder";
}

// The value of pair `name` of a recorded request; empty when it has none.
inline std::string PairValue(const Json& request, const std::string& name) {
    for (const Json& pair : request["pairs"]) {
        if (pair[0] == name) return pair[1];
    }
    return "";
}

// How often `text` occurs in `haystack`.
inline size_t Occurrences(const std::string& haystack, const std::string& text) {
    size_t count = 0;
    for (size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + text.size()))
        ++count;
    return count;
}

}  // namespace VorlE2e

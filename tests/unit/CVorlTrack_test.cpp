#include "src/CVorlTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/CVorlApi.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {
namespace {

using test::LogCapture;

TEST(CVorlTrackDevice, TimeZoneTextFromTheBias) {
    const std::vector<std::pair<long, std::string>> cases = {{-480, "UTC+8"}, {300, "UTC-5"},
                                                             {0, "UTC0"},     {-330, "UTC+5"},
                                                             {330, "UTC-5"},  {-30, "UTC0"}};
    for (const auto& [bias, text] : cases)
        EXPECT_EQ(CVorlTrack::TimeZoneText(bias), text) << bias;
}

TEST(CVorlTrackDevice, WindowsVersionNames) {
    struct Case {
        uint32_t major, minor, build;
        const char* name;
    };
    for (Case c : {Case{10, 0, 19045, "Windows 10"}, Case{10, 0, 22631, "Windows 11"},
                   Case{10, 0, 22000, "Windows 10"}, Case{6, 3, 9600, "Windows 8.1"},
                   Case{6, 2, 9200, "Windows 8"}, Case{6, 1, 7601, "Windows 7"},
                   Case{6, 0, 6002, "_unknown"}, Case{5, 1, 2600, "_unknown"}}) {
        EXPECT_EQ(CVorlTrack::WindowsVersionName(c.major, c.minor, c.build), c.name)
            << c.major << "." << c.minor << "." << c.build;
    }
}

class CVorlTrackTest : public test::ApiServerTest<test::DataFolderTest> {
protected:
    void SetUp() override {
        ApiServerTest::SetUp();
        CVorlCore::Instance()->SetGlobalParams(GlobalParams{
            "app-1", "key1", "Windows", "EpicEXE_1.0.0", "html5", "cid", "html5", "epic"});
    }

    // Posts one event and answers the body the server received.
    Json Post(const std::string& name, const std::string& params, double value) {
        const size_t before = server_.Requests().size();
        track_.PostEvent(name, params, value);
        EXPECT_TRUE(server_.WaitForRequests(before + 1, std::chrono::seconds(10)));
        return Json::parse(server_.Requests().at(before).body);
    }

    CVorlTrack track_{&api_};
};

TEST_F(CVorlTrackTest, NamesAreNormalisedAgainstTheBuiltInSetOnlyAfterInit) {
    EXPECT_EQ(track_.normalizeEventName("qel_login"), "qel_self_qel_login");
    track_.Init();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"qel_login", "qel_login"},          {"qel_startup", "qel_startup"},
        {"level_up", "qel_self_level_up"},   {"qel_self_x", "qel_self_x"},
        {"qel_self_", "qel_self_qel_self_"}, {"", "qel_self_"},
    };
    for (const auto& [name, sent] : cases)
        EXPECT_EQ(track_.normalizeEventName(name), sent) << name;
}

TEST_F(CVorlTrackTest, ChecksOfTheBuiltInEventsOnlyLog) {
    track_.Init();
    struct Case {
        const char* name;
        const char* params;
        std::vector<std::string> errors;  // error lines expected, in order
    };
    const std::string bad = "Check Event Error, Param Value Incorrect, Name:";
    const std::string missing = "Check Event Error, Not Contain Musted Param, Name:";
    const std::vector<Case> cases = {
        {"qel_user_create", R"({"nickname":"a","registerTime":1700000000000})", {}},
        {"qel_user_create",
         R"({"nickname":"a","registerTime":"1700000000000"})",
         {bad + "registerTime, Value:\"1700000000000\""}},
        {"qel_user_create",
         R"({"nickname":"a","registerTime":1700000000000.5})",
         {bad + "registerTime, Value:1700000000000.5"}},
        {"qel_user_create",
         R"({"nickname":"a","registerTime":1700000000})",
         {bad + "registerTime, Value:1700000000"}},
        {"qel_user_create",
         R"({"nickname":"","registerTime":1})",
         {bad + "nickname, Value:\"\"", bad + "registerTime, Value:1"}},
        {"qel_user_import", R"({"isFirstEnter":true})", {bad + "isFirstEnter, Value:true"}},
        {"qel_user_import", R"({"isFirstEnter":2})", {bad + "isFirstEnter, Value:2"}},
        {"qel_user_import", R"({"isFirstEnter":"1"})", {bad + "isFirstEnter, Value:\"1\""}},
        {"qel_user_import", R"({"isFirstEnter":0})", {}},
        {"qel_user_import", R"({"isFirstEnter":1})", {}},
        {"qel_user_info_update", "[]", {missing + "nickname"}},
        {"qel_user_info_update", "{}", {missing + "nickname"}},
        {"qel_user_create", "", {"Event Check Param Error, Params Not Json:"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        track_.CheckEventAndParams(c.name, c.params);
        EXPECT_EQ(log.Find(el::Level::Info, "Star Check Event Name:").size(), 1u) << c.params;
        std::vector<std::string> errors;
        for (const auto& line : log.Lines()) {
            if (line.level == el::Level::Error) errors.push_back(line.message);
        }
        EXPECT_EQ(errors, c.errors) << c.name << " " << c.params;
    }
    LogCapture log;
    track_.CheckEventAndParams("qel_login", "not json");
    track_.CheckEventAndParams("level_up", "");
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CVorlTrackTest, GameEventBodyWithValueAndMergedParameters) {
    track_.Init();
    CVorlCore::Instance()->SetServerId("s1");
    track_.refreshUserInfo();
    const Json body = Post("level_up", R"({"stage":3})", 2.5);
    EXPECT_EQ(body["event"], "qel_self_level_up");
    EXPECT_EQ(body["value"], 2.5);
    EXPECT_EQ(body["eventOrder"], "n1");
    EXPECT_EQ(body["appId"], "app-1");
    EXPECT_EQ(body["deviceId"], "cid");
    EXPECT_EQ(body["fingerId"], "cid");
    EXPECT_EQ(body["platform"], "html5");
    EXPECT_EQ(body["gamePlatform"], "epic");
    EXPECT_EQ(body["userId"], -1);
    EXPECT_EQ(body["serverId"], "s1");
    EXPECT_EQ(body["gameUserId"], "_unknown");
    EXPECT_EQ(body["sdkVersion"], "EpicEXE_1.0.0");
    EXPECT_EQ(body["sdkType"], "html5");
    EXPECT_NEAR(body["sdkTime"].get<double>(), std::time(nullptr) * 1000.0, 5000);
    const CVorlTrack::Context c = track_.GetContext();
    EXPECT_EQ(
        body["context"].dump(),
        Json({{"os", c.osVersion}, {"resolution", c.resolution}, {"stage", 3}, {"tz", c.timeZone}})
            .dump());
    EXPECT_EQ(body.size(), 15u);
    // Compact, keys ascending, as sent.
    EXPECT_EQ(server_.Requests().back().body, body.dump());
}

TEST_F(CVorlTrackTest, ContextRulesAndLoggedProblems) {
    track_.Init();
    CVorlCore::Instance()->SetLevel(7);
    track_.refreshUserInfo();
    LogCapture log;

    Json body = Post("qel_level_achieved", "", std::nan(""));
    EXPECT_FALSE(body.contains("value"));
    EXPECT_EQ(body["context"]["level"], 7);
    EXPECT_EQ(body["context"].size(), 4u);

    body = Post("other", R"({"os":"mine"})", INFINITY);
    EXPECT_FALSE(body.contains("value"));
    EXPECT_EQ(body["context"]["os"], "mine");
    EXPECT_FALSE(body["context"].contains("level"));

    body = Post("ok", R"({"my key":1})", 1);
    EXPECT_EQ(body["context"]["my key"], 1);
    EXPECT_EQ(log.Find(el::Level::Error, "Post Event Param Error:my key").size(), 1u);

    for (const char* params : {"not json", "[1,2]", "\"text\"", "42"}) {
        body = Post("ok", params, 0);
        EXPECT_EQ(body["context"].size(), 3u) << params;
        EXPECT_EQ(log.Find(el::Level::Error,
                           std::string("Post Event Param Error, Not Valid JSON:") + params)
                      .size(),
                  1u)
            << params;
    }

    body = Post("bad-name", "", 0);
    EXPECT_EQ(body["event"], "qel_self_bad-name");
    EXPECT_EQ(log.Find(el::Level::Error, "Post Event Name Error:bad-name").size(), 1u);
}

TEST_F(CVorlTrackTest, BeforeInitEventsCarryEmptyIdentity) {
    CVorlCore::Instance()->ResetForTesting();
    SetAppId("app-1");
    const Json body = Post("qel_login", "", std::nan(""));
    EXPECT_EQ(body["event"], "qel_self_qel_login");
    EXPECT_EQ(body["appId"], "");
    EXPECT_EQ(body["userId"], -1);
    EXPECT_EQ(body["context"], Json({{"os", ""}, {"resolution", ""}, {"tz", ""}}));
}

TEST_F(CVorlTrackTest, InitReadsTheDeviceAndLogsIt) {
    LogCapture log;
    track_.Init();
    const CVorlTrack::Context c = track_.GetContext();
    EXPECT_EQ(c.resolution, "0x0");  // no display here
    EXPECT_EQ(c.osVersion.rfind("Linux ", 0), 0u) << c.osVersion;
    EXPECT_EQ(c.timeZone.rfind("UTC", 0), 0u);
    EXPECT_EQ(log.Find(el::Level::Info, "TimeZone UTC：").size(), 1u);
    EXPECT_EQ(log.Find(el::Level::Info, "OS Version：" + c.osVersion).size(), 1u);
    EXPECT_EQ(c.nickname, "_unknown");
    CVorlCore::Instance()->SetAccount("t", "12345678901");
    track_.refreshUserId();
    EXPECT_EQ(track_.GetContext().userId, 12345678901);
}

// Orders go out from memory, many threads at once, with no number repeated
// or skipped within the process; AppConf holds the highest one reserved
// until the clean exit gives the rest back.
TEST_F(CVorlTrackTest, TheCounterPersistsAndNeverRepeatsUnderConcurrency) {
    EXPECT_EQ(track_.nextEventOrder(), "n1");
    EXPECT_EQ(track_.nextEventOrder(), "n2");
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false)["EventOrder"], EventOrderCounter::kBlock);

    SetupLogging(false);
    std::vector<std::vector<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                seen[t].push_back(track_.nextEventOrder());
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    for (const auto& list : seen)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 1600u);
    for (int k = 3; k <= 1602; ++k)
        EXPECT_EQ(all.count("n" + std::to_string(k)), 1u) << k;
    EXPECT_EQ(track_.EventOrderStats().handedOut, 1602u);
    EXPECT_TRUE(track_.FinishEventOrders(std::chrono::seconds(10)));
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false)["EventOrder"], 1602);
}

// The counter never overflows: at the largest 64-bit value it stays there,
// and a stored value beyond it reads as that limit rather than restarting.
TEST_F(CVorlTrackTest, TheCounterStopsAtItsLimit) {
    const std::string max = "9223372036854775807";
    for (const std::string& stored :
         {std::string("9223372036854775806"), max, std::string("18446744073709551615")}) {
        VorlConfigUtils::WriteCofnigJson(Json::parse(R"({"EventOrder":)" + stored + "}"), false);
        CVorlTrack track(&api_);
        EXPECT_EQ(track.nextEventOrder(), "n" + max) << stored;
        EXPECT_EQ(track.nextEventOrder(), "n" + max) << stored;
        EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false)["EventOrder"], INT64_MAX) << stored;
        EXPECT_TRUE(track.FinishEventOrders(std::chrono::seconds(10)));
        EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false)["EventOrder"], INT64_MAX) << stored;
    }
}

// Secret members of a game's parameters are masked in every line that shows
// them, as they are in the request lines.
TEST_F(CVorlTrackTest, SecretsInParametersNeverReachTheLog) {
    track_.Init();
    SetupLogging(true);
    LogCapture log;
    const std::string secrets =
        R"("token":"game-token-0123456789","appKey":"game-app-key-98765","accessToken":"game-access-token-555")";
    for (const std::string& params :
         {R"({"nickname":"n","registerTime":1700000000000,)" + secrets + "}",
          R"({"nickname":{)" + secrets + R"(},"registerTime":"x"})",
          R"({"nickname":"n",)" + secrets + R"(,"registerTime":)"}) {
        Post("qel_user_create", params, 1);
    }
    el::Loggers::flushAll();
    ASSERT_FALSE(log.StartingWith("Star Check Event Name:qel_user_create").empty());
    for (const auto& line : log.Lines()) {
        for (const char* secret :
             {"game-token-0123456789", "game-app-key-98765", "game-access-token-555"})
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    }
}

}  // namespace
}  // namespace VorlSdk

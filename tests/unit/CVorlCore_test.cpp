#include "src/CVorlCore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace VorlSdk {
namespace {

struct Recorded {
    int calls = 0;
    int code = 0;
    std::wstring message;
    std::wstring data;
    std::thread::id thread;
};
Recorded g_recorded;

void RecordingCallback(int code, std::wstring message, std::wstring data) {
    ++g_recorded.calls;
    g_recorded.code = code;
    g_recorded.message = std::move(message);
    g_recorded.data = std::move(data);
    g_recorded.thread = std::this_thread::get_id();
}

class CheckInitTest : public ::testing::Test {
protected:
    void SetUp() override { g_recorded = Recorded{}; }
    void TearDown() override { CVorlCore::Instance()->SetInitialised(false); }
};

TEST_F(CheckInitTest, BeforeInitAnswersNotInitOnTheCallingThread) {
    EXPECT_FALSE(CVorlCore::Instance()->CheckInit(RecordingCallback));
    EXPECT_EQ(g_recorded.calls, 1);
    EXPECT_EQ(g_recorded.code, -401);
    EXPECT_EQ(g_recorded.message, L"Sdk Not Init.");
    EXPECT_EQ(g_recorded.data, L"");
    EXPECT_EQ(g_recorded.thread, std::this_thread::get_id());
}

TEST_F(CheckInitTest, BeforeInitWithNullCallbackOnlyAnswersFalse) {
    EXPECT_FALSE(CVorlCore::Instance()->CheckInit(nullptr));
}

TEST_F(CheckInitTest, AfterInitAnswersTrueWithoutCallback) {
    CVorlCore::Instance()->SetInitialised(true);
    EXPECT_TRUE(CVorlCore::Instance()->CheckInit(RecordingCallback));
    EXPECT_EQ(g_recorded.calls, 0);
}

TEST(CVorlCore, StartsWithoutAccountAndWithEmptyIdentity) {
    CVorlCore* core = CVorlCore::Instance();
    EXPECT_EQ(core->GetUserId(), "-1");
    EXPECT_EQ(core->GetToken(), "");
    EXPECT_FALSE(core->IsLoggedIn());
    EXPECT_EQ(core->GetGlobalParams().appId, "");
    EXPECT_EQ(core->GetGameUser().level, 0);
}

TEST(CVorlCore, SettersStoreWhatTheyAreGiven) {
    CVorlCore* core = CVorlCore::Instance();
    core->SetServerId("s1");
    core->SetGameUserId("u\xE4\xB8\xAD");
    core->SetNickName("");
    core->SetLevel(-5);
    GameUserInfo user = core->GetGameUser();
    EXPECT_EQ(user.serverId, "s1");
    EXPECT_EQ(user.gameUserId, "u\xE4\xB8\xAD");
    EXPECT_EQ(user.nickName, "");
    EXPECT_EQ(user.level, -5);
}

// Readers on other threads always see a whole value, never a half-written one.
TEST(CVorlCore, ConcurrentWritersAndReadersSeeWholeValues) {
    CVorlCore* core = CVorlCore::Instance();
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0) {
                    core->SetNickName(i % 2 ? a : b);
                } else {
                    std::string seen = core->GetGameUser().nickName;
                    EXPECT_TRUE(seen.empty() || seen == a || seen == b);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
}

}  // namespace
}  // namespace VorlSdk

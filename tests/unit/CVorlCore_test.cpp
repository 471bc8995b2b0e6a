#include "src/CVorlCore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CallbackRecorder.h"

namespace VorlSdk {
namespace {

using test::CallbackRecorder;

class CheckInitTest : public ::testing::Test {
protected:
    void TearDown() override { CVorlCore::Instance()->SetInitialised(false); }
    CallbackRecorder recorder_;
};

TEST_F(CheckInitTest, BeforeInitAnswersNotInitOnTheCallingThread) {
    EXPECT_FALSE(CVorlCore::Instance()->CheckInit(CallbackRecorder::Callback()));
    ASSERT_EQ(recorder_.Count(), 1u);
    EXPECT_EQ(recorder_.At(0).code, -401);
    EXPECT_EQ(recorder_.At(0).message, L"Sdk Not Init.");
    EXPECT_EQ(recorder_.At(0).data, L"");
    EXPECT_EQ(recorder_.At(0).thread, std::this_thread::get_id());
}

TEST_F(CheckInitTest, BeforeInitWithNullCallbackOnlyAnswersFalse) {
    EXPECT_FALSE(CVorlCore::Instance()->CheckInit(nullptr));
}

TEST_F(CheckInitTest, AfterInitAnswersTrueWithoutCallback) {
    CVorlCore::Instance()->SetInitialised(true);
    EXPECT_TRUE(CVorlCore::Instance()->CheckInit(CallbackRecorder::Callback()));
    EXPECT_EQ(recorder_.Count(), 0u);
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

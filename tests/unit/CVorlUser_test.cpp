#include "src/CVorlUser.h"

#include <gtest/gtest.h>

#include "CallbackRecorder.h"
#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/CVorlApi.h"
#include "src/CVorlPay.h"
#include "src/CVorlTrack.h"

namespace VorlSdk {
namespace {

using test::CallbackRecorder;
using test::Reply;

class CVorlUserTest : public test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        pool_.Start();
    }

    // Logs in against `reply` and answers the one callback.
    CallbackRecorder::Call LoginWith(const std::string& reply) {
        server_.SetReply("/sdkapi/v20/init.do", Reply{200, reply});
        CallbackRecorder recorder;
        user_.Login("account-1", "id.token.jwt", CallbackRecorder::Callback());
        EXPECT_TRUE(recorder.WaitFor(1));
        return recorder.Count() > 0 ? recorder.At(0) : CallbackRecorder::Call{};
    }

    test::TestServer server_;
    HttpWorkerPool pool_{6, test::TestTransportSettings()};
    CVorlApi api_{server_.Base(), &pool_};
    CVorlPay pay_{api_};
    CVorlUser user_{api_, pay_};
};

TEST_F(CVorlUserTest, AccountFieldsOfOtherTypesReadAsNoneAndTheLoginStands) {
    struct Case {
        std::string reply;
        std::string token;
        std::string userId;
    };
    for (const Case& c :
         {Case{R"({"code":200,"msg":"ok","token":"t-1","userId":100001})", "t-1", "100001"},
          Case{R"({"code":200,"msg":"ok","token":5,"userId":"100001"})", "", "-1"},
          Case{R"({"code":200,"msg":"ok","userId":4294967296})", "", "-1"},
          Case{R"({"code":200,"msg":"ok"})", "", "-1"}}) {
        CVorlCore::Instance()->ResetForTesting();
        const auto answer = LoginWith(c.reply);
        EXPECT_EQ(answer.code, 200) << c.reply;
        EXPECT_EQ(answer.message, L"ok");
        EXPECT_TRUE(CVorlCore::Instance()->IsLoggedIn()) << c.reply;
        EXPECT_EQ(CVorlCore::Instance()->GetToken(), c.token) << c.reply;
        EXPECT_EQ(CVorlCore::Instance()->GetUserId(), c.userId) << c.reply;
    }
}

TEST_F(CVorlUserTest, AServerRefusalIsRelayedAndChangesNothing) {
    const auto answer = LoginWith(R"({"code":401,"msg":"bad token"})");
    EXPECT_EQ(answer.code, 401);
    EXPECT_EQ(answer.message, L"bad token");
    EXPECT_EQ(answer.data, L"{\"code\":401,\"msg\":\"bad token\"}");
    EXPECT_FALSE(CVorlCore::Instance()->IsLoggedIn());
    EXPECT_EQ(CVorlCore::Instance()->GetUserId(), "-1");
    // No login event either: only the account login went out.
    EXPECT_EQ(server_.Requests().size(), 1u);
}

}  // namespace
}  // namespace VorlSdk

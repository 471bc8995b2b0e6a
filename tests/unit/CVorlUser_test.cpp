#include "src/CVorlUser.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>

#include "CallbackRecorder.h"
#include "EosTestSupport.h"
#include "EosWorldBuilder.h"
#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/CVorlApi.h"
#include "src/CVorlPay.h"
#include "src/CVorlTrack.h"
#include "src/PendingOrder.h"
#include "src/UnconsumedOrder.h"
#include "utils/FormCodec.h"

namespace VorlSdk {
namespace {

using test::CallbackRecorder;
using test::Reply;

std::vector<std::string> IdsOf(const std::vector<OrderInfo>& orders) {
    std::vector<std::string> ids;
    for (const OrderInfo& order : orders)
        ids.push_back(order.orderId);
    return ids;
}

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

// The settlement at login, against the EOS simulator and a loopback server:
// a stored order is reported again; an unrecorded entitlement goes to the
// oldest pending order of its offer, and is redeemed directly when no order
// waits for it; a pending order that reached the store is forgotten.
class SettlementTest : public test::EosTest {
protected:
    void SetUp() override {
        EosTest::SetUp();
        CVorlCore::Instance()->ResetForTesting();
        CVorlCore::Instance()->SetAccount("token", "100001");
        server_.SetReply(kPayResult, Reply{200, R"({"code":200,"msg":"ok","status":1})"});
        pool_.Start();
    }
    void TearDown() override {
        pool_.Stop();
        CVorlCore::Instance()->ResetForTesting();
        EosTest::TearDown();
    }

    static OrderInfo Order(const std::string& orderId, const std::string& offerId,
                           const std::string& entitlementId = "") {
        OrderInfo order;
        order.orderId = orderId;
        order.channelProductId = offerId;
        order.productId = "p-" + offerId;
        order.defaultAmountMicro = 990000;
        order.epicEntitlementId = entitlementId;
        return order;
    }
    // The store's thread has run everything handed to it so far.
    static void StoreSettles() {
        std::promise<void> done;
        UnconsumedOrder::getInstance().Run([&done] { done.set_value(); });
        done.get_future().wait();
    }
    // (order id, entitlement id) of each pay report the server received.
    std::multiset<std::pair<std::string, std::string>> Reports() const {
        std::multiset<std::pair<std::string, std::string>> reports;
        for (const auto& request : server_.Requests()) {
            if (request.path != kPayResult) continue;
            std::string orderId, verify;
            for (const auto& [name, value] : Pairs(request.body)) {
                if (name == "orderId") orderId = value;
                if (name == "extVerifyInfo") verify = value;
            }
            reports.emplace(orderId, Json::parse(verify)["epicEntitlementId"].get<std::string>());
        }
        return reports;
    }
    static std::vector<std::pair<std::string, std::string>> Pairs(const std::string& body) {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::istringstream in(body);
        for (std::string pair; std::getline(in, pair, '&');) {
            const size_t eq = pair.find('=');
            pairs.emplace_back(pair.substr(0, eq), PercentDecode(pair.substr(eq + 1)));
        }
        return pairs;
    }
    static bool Redeemed(const std::string& entitlementId) {
        const Json world = Json::parse(EosSim::WorldJson());
        for (const Json& e : world["accounts"][0]["entitlements"]) {
            if (e["entitlementId"] == entitlementId) return e["redeemed"];
        }
        return false;
    }

    static constexpr const char* kPayResult = "/sdkapi/v9/pay/pay_result.do";
    test::TestServer server_;
    HttpWorkerPool pool_{6, test::TestTransportSettings()};
    CVorlApi api_{server_.Base(), &pool_};
    CVorlPay pay_{api_};
    CVorlUser user_{api_, pay_};
};

TEST_F(SettlementTest, EveryPaidEntitlementSettlesExactlyOneOrder) {
    StartEos(test::EosWorldBuilder()
                 .Account("code-a", test::kAccountA)
                 .Entitlement("ent-stored", "gems")
                 .Entitlement("ent-a1", "offer-a")
                 .Entitlement("ent-a2", "gems", {{"catalogItemId", "offer-a"}})
                 .Entitlement("ent-a3", "offer-a")
                 .Entitlement("ent-other", "other")
                 .Entitlement("ent-used", "offer-a", {{"redeemed", true}}));
    ASSERT_NE(LoginAs("code-a"), nullptr);
    const UnconsumedOrder& store = UnconsumedOrder::getInstance();
    ASSERT_TRUE(
        store.AddOrder(std::make_shared<OrderInfo>(Order("o-stored", "offer-s", "ent-stored"))));
    // Recorded before its checkout, stored after it, then the process died.
    ASSERT_TRUE(PendingOrders::Instance().Add(Order("o-stored", "offer-s")));
    for (const char* id : {"o-a-old", "o-a-new"}) {
        ASSERT_TRUE(PendingOrders::Instance().Add(Order(id, "offer-a")));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(PendingOrders::Instance().Add(Order("o-b", "offer-b")));

    user_.SettleEntitlements();
    ASSERT_TRUE(PumpUntil([&] {
        return Redeemed("ent-stored") && Redeemed("ent-a1") && Redeemed("ent-a2") &&
               Redeemed("ent-a3") && Redeemed("ent-other");
    }));
    StoreSettles();

    // Two orders of offer-a waited: the oldest took the first entitlement,
    // the next the second; the third and the foreign one were redeemed as
    // they were. Nothing was reported twice.
    using Report = std::pair<std::string, std::string>;
    EXPECT_EQ(Reports(),
              (std::multiset<Report>{
                  {"o-stored", "ent-stored"}, {"o-a-old", "ent-a1"}, {"o-a-new", "ent-a2"}}));
    EXPECT_EQ(log_.Find(el::Level::Info, "Redeem Unrecorded EntitlementSuccessful").size(), 2u);
    // The orders that took an entitlement went through the store and left it.
    EXPECT_EQ(*store.ReadConfigJson(), Json::object());
    EXPECT_EQ(IdsOf(PendingOrders::Instance().List()), std::vector<std::string>{"o-b"});
}

}  // namespace
}  // namespace VorlSdk

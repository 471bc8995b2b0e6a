#include "src/CVorlPay.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <set>
#include <thread>

#include "CallbackRecorder.h"
#include "EosTestSupport.h"
#include "EosWorldBuilder.h"
#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/CVorlApi.h"
#include "platform/TextConv.h"
#include "src/PendingOrder.h"
#include "src/PlayerFolder.h"
#include "src/PurchaseSteps.h"
#include "src/UnconsumedOrder.h"
#include "utils/FormCodec.h"
#include "utils/Json.h"

namespace VorlSdk {
namespace {

using test::Reply;

const char kProducts[] = "/sdkapi/v9/pay/products.do";

using test::CallbackRecorder;
namespace fs = std::filesystem;

class CVorlPayTest : public test::ApiServerTest<> {
protected:
    void SetUp() override {
        CVorlCore::Instance()->ResetForTesting();
        ApiServerTest::SetUp();
    }
    void TearDown() override { CVorlCore::Instance()->ResetForTesting(); }

    // Runs one query and answers its one callback.
    CallbackRecorder::Call Query() {
        CallbackRecorder recorder;
        pay_.QueryProducts(CallbackRecorder::Callback());
        EXPECT_TRUE(recorder.WaitFor(1));
        return recorder.Count() > 0 ? recorder.At(0) : CallbackRecorder::Call{};
    }
    void ServeProducts(const std::string& productList) {
        server_.SetReply(
            kProducts, Reply{200, R"({"code":200,"msg":"ok","productList":)" + productList + "}"});
    }

    CVorlPay pay_{api_};
};

TEST_F(CVorlPayTest, CatalogueOfEpicProductsInTheGamesForm) {
    ServeProducts(R"([
        {"productId":"p1","productName":"Gems \u5b9d\u77f3","productDesc":"d1",
         "productCurrencyCode":"USD","gameCurrencyAmount":100,
         "payChannel":[{"name":"STEAM","channelProductId":"s1"},
                       {"name":"EPIC","channelProductId":"offer-a"},
                       {"name":"EPIC","channelProductId":"offer-b"}]},
        {"productId":"p2","productName":"Lower","payChannel":[{"name":"epic","channelProductId":"x"}]},
        {"productId":"p3","productName":"old","payChannel":[{"name":"EPIC","channelProductId":"o3"}]},
        {"productId":"p3","productName":"new","payChannel":[{"name":"EPIC","channelProductId":"o3b"}]}
    ])");
    const auto answer = Query();
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.message, L"Success");
    EXPECT_NE(answer.thread, std::this_thread::get_id());  // after a request: a worker thread
    EXPECT_TRUE(CVorlCore::Instance()->IsProductsLoaded());

    const Json data = Json::parse(ToUtf8(answer.data));
    EXPECT_EQ(data["code"], 200);
    EXPECT_EQ(data["msg"], "Success");
    ASSERT_EQ(data["productList"].size(), 2u);
    for (const Json& entry : data["productList"]) {
        if (entry["productId"] == "p1") {
            EXPECT_EQ(entry.dump(), Json::parse(R"({"gameCurrencyAmount":100,"productDesc":"d1",
                "productId":"p1","productName":"Gems \u5b9d\u77f3"})")
                                        .dump());
            // Raw UTF-8 in the data text, not escapes.
            EXPECT_NE(ToUtf8(answer.data).find("Gems \xE5\xAE\x9D\xE7\x9F\xB3"), std::string::npos);
        } else {
            EXPECT_EQ(entry["productName"], "new");
            EXPECT_EQ(entry["gameCurrencyAmount"], 0);
            EXPECT_EQ(entry["productDesc"], "");
        }
    }
    EXPECT_EQ(pay_.FindProduct("p1")->channelProductId, "offer-b");
    EXPECT_EQ(pay_.FindProduct("p1")->productCurrencyCode, "USD");
    EXPECT_EQ(pay_.FindProduct("p3")->channelProductId, "o3b");
    EXPECT_FALSE(pay_.FindProduct("p2").has_value());
}

TEST_F(CVorlPayTest, EmptyCatalogueHasNoProductList) {
    ServeProducts(R"([{"productId":"p","payChannel":[]}])");
    EXPECT_EQ(Query().data, L"{\"code\":200,\"msg\":\"Success\"}");
}

TEST_F(CVorlPayTest, LoadedCatalogueAnswersAtOnceWithoutARequest) {
    ServeProducts(R"([{"productId":"p1","payChannel":[{"name":"EPIC","channelProductId":"o"}]}])");
    const auto first = Query();
    const auto second = Query();
    EXPECT_EQ(second.thread, std::this_thread::get_id());
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(CVorlPayTest, FailedFetchIsRelayedAndTheNextQueryFetchesAgain) {
    server_.SetReply(kProducts, Reply{200, R"({"code":1002,"msg":"sign error"})"});
    auto answer = Query();
    EXPECT_EQ(answer.code, 1002);
    EXPECT_EQ(answer.message, L"sign error");
    EXPECT_EQ(answer.data, L"{\"code\":1002,\"msg\":\"sign error\"}");

    server_.SetReply(kProducts, Reply{503, "busy", "text/plain"});
    answer = Query();
    EXPECT_EQ(answer.code, -502);
    EXPECT_EQ(answer.message, L"Http Code:503, Msg:");
    EXPECT_FALSE(CVorlCore::Instance()->IsProductsLoaded());

    ServeProducts("[]");
    EXPECT_EQ(Query().code, 200);
    EXPECT_EQ(server_.Requests().size(), 3u);
}

TEST_F(CVorlPayTest, OddlyShapedRepliesReadAsDefaultsWithAWarning) {
    struct Case {
        const char* productList;
        size_t products;  // the catalogue keeps entries of earlier replies
    };
    for (Case c : {Case{R"("not a list")", 0}, Case{R"([1,"x",null])", 0},
                   Case{R"([{"productId":"p","payChannel":"EPIC"}])", 0},
                   Case{R"([{"productId":"p","payChannel":[7,{"name":"EPIC"}]}])", 1},
                   Case{R"([{"productId":5,"productName":["x"],"gameCurrencyAmount":"10",)"
                        R"("payChannel":[{"name":"EPIC","channelProductId":9}]}])",
                        2}}) {
        CVorlCore::Instance()->ResetForTesting();
        test::LogCapture log;
        ServeProducts(c.productList);
        const auto answer = Query();
        EXPECT_EQ(answer.code, 200) << c.productList;
        const Json data = Json::parse(ToUtf8(answer.data));
        EXPECT_EQ(data.contains("productList") ? data["productList"].size() : 0u, c.products)
            << c.productList;
        EXPECT_EQ(log.Find(el::Level::Warning, "Products reply is not shaped").size(), 1u)
            << c.productList;
    }
    const auto odd = pay_.FindProduct("");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->gameCurrencyAmount, 0);
    EXPECT_EQ(odd->channelProductId, "");
}

}  // namespace
}  // namespace VorlSdk

namespace VorlSdk {
namespace {

// Purchases against a loopback server and the EOS simulator, for replies the
// sandbox would never give.
class CVorlPayPurchaseTest : public test::ApiServerTest<test::EosTest> {
protected:
    void SetUp() override {
        ApiServerTest::SetUp();
        CVorlCore::Instance()->ResetForTesting();
        StartEos(test::EosWorldBuilder()
                     .Account("code-a", test::kAccountA)
                     .Offer("offer-1")
                     .Item("item-1", "gems"));
        ASSERT_NE(LoginAs("code-a"), nullptr);
        CVorlCore::Instance()->SetInitialised(true);
        CVorlCore::Instance()->SetAccount("token", "100001");
        server_.SetReply(kProducts, Reply{200, R"({"code":200,"msg":"ok","productList":[
            {"productId":"p1","payChannel":[{"name":"EPIC","channelProductId":"offer-1"}]}]})"});
    }
    void TearDown() override {
        pool_.Stop();
        CVorlCore::Instance()->ResetForTesting();
        EosTest::TearDown();
    }

    // Buys p1 and answers the last pay result request the server received.
    test::RecordedRequest Buy(CallbackRecorder& recorder) {
        pay_.CallPay("p1", "ext", CallbackRecorder::Callback());
        EXPECT_TRUE(recorder.WaitFor(1, [] { FPlatform::Update(); }));
        const auto requests = server_.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path == kPayResult) return *it;
        }
        ADD_FAILURE() << "no pay result request";
        return {};
    }
    static std::string Pair(const test::RecordedRequest& request, const std::string& name) {
        const std::string key = "&" + name + "=";
        const size_t at = request.body.find(key);
        if (at == std::string::npos) return "<none>";
        const size_t end = request.body.find('&', at + key.size());
        return PercentDecode(request.body.substr(at + key.size(), end - at - key.size()));
    }

    static constexpr const char* kCreateOrder = "/sdkapi/v9/pay/create_order.do";
    static constexpr const char* kPayResult = "/sdkapi/v9/pay/pay_result.do";
    CVorlPay pay_{api_};
};

TEST_F(CVorlPayPurchaseTest, ACreateOrderReplyOfOddTypesReadsAsDefaultsAndThePurchaseGoesOn) {
    server_.SetReply(kCreateOrder, Reply{200, R"({"code":200,"msg":"ok","orderId":"o-42",
        "productName":null,"defaultCurrency":"EUR","defaultAmountMicro":"990000",
        "virtualCoinAmount":1e300})"});
    server_.SetReply(kPayResult, Reply{200, R"({"code":200,"msg":"ok","status":1})"});
    CallbackRecorder recorder;
    const auto report = Buy(recorder);
    EXPECT_EQ(Pair(report, "orderId"), "o-42");
    EXPECT_EQ(Pair(report, "payAmountMicros"), "0");
    EXPECT_EQ(Pair(report, "status"), "1");
    const Json data = Json::parse(ToUtf8(recorder.At(0).data));
    EXPECT_EQ(data, Json::parse(R"({"amount":0,"currency":"EUR","extInfo":"ext","orderId":"o-42",
        "productId":"p1","quantity":1,"status":1})"));
    EXPECT_EQ(log_.Find(el::Level::Warning, "Create order reply is not shaped").size(), 1u);
}

// Without its order id an order could be neither reported nor found again
// after a crash; texts past what an order record holds would grow the files
// that keep orders past what they can read back; a price below nothing is
// no price. No checkout starts, and the game hears a malformed reply.
TEST_F(CVorlPayPurchaseTest, AMalformedOrderNeverReachesTheCheckout) {
    const std::string longId(OrderBounds::kIdBytes + 1, 'o');
    const std::string longName(OrderBounds::kNameBytes + 1, 'n');
    for (const std::string& members :
         {std::string(R"("orderId":42)"), std::string(R"("orderId":null)"),
          std::string(R"("orderId":"")"), R"("orderId":")" + longId + "\"",
          std::string(R"("orderId":"o-1","defaultAmountMicro":-990000)"),
          R"("orderId":"o-1","productName":")" + longName + "\""}) {
        server_.SetReply(kCreateOrder, Reply{200, R"({"code":200,"msg":"ok",)" + members + "}"});
        CallbackRecorder recorder;
        pay_.CallPay("p1", "ext", CallbackRecorder::Callback());
        ASSERT_TRUE(recorder.WaitFor(1, [] { FPlatform::Update(); })) << members;
        EXPECT_EQ(recorder.At(0).code, -501) << members;
        EXPECT_EQ(recorder.At(0).message, L"Server JSON Parse Error.") << members;
    }
    PumpFewTimes();
    for (const auto& request : server_.Requests())
        EXPECT_NE(request.path, kPayResult);
    EXPECT_EQ(Json::parse(EosSim::WorldJson())["transactions"].size(), 0u);
}

// The report itself fails: the game still hears once, with status 0, and
// the paid order stays stored for the next login.
TEST_F(CVorlPayPurchaseTest, AFailedReportAnswersOnceUnconfirmedAndKeepsTheOrder) {
    struct Case {
        Reply reply;
        int code;
    };
    for (const Case& c : {Case{Reply{500, "{}"}, -502}, Case{Reply{200, "[1]"}, -501},
                          Case{Reply{200, R"({"code":200,"status":"1"})"}, 200},
                          Case{Reply{200, R"({"code":200,"status":1.0})"}, 200},
                          // Confirmed only with code 200: a 500 is no confirmation.
                          Case{Reply{200, R"({"code":500,"msg":"busy","status":1})"}, 500},
                          // The game hears 0 or 1, never another status.
                          Case{Reply{200, R"({"code":200,"msg":"ok","status":2})"}, 200}}) {
        server_.SetReply(kCreateOrder, Reply{200, R"({"code":200,"msg":"ok","orderId":"o-1",
            "defaultAmountMicro":990000})"});
        server_.SetReply(kPayResult, c.reply);
        CallbackRecorder recorder;
        Buy(recorder);
        PumpFewTimes();
        ASSERT_EQ(recorder.Count(), 1u) << c.reply.body;
        EXPECT_EQ(recorder.At(0).code, c.code) << c.reply.body;
        EXPECT_EQ(Json::parse(ToUtf8(recorder.At(0).data))["status"], 0) << c.reply.body;
    }
    // Every paid order is still stored, none redeemed.
    std::promise<size_t> stored;
    PurchaseSteps::Instance().Run([&stored] {
        auto doc = UnconsumedOrder::getInstance().ReadConfigJson();
        stored.set_value(doc && doc->is_object() ? doc->size() : 0);
    });
    EXPECT_EQ(stored.get_future().get(), 6u);
    EXPECT_EQ(log_.Find(el::Level::Info, "Redeem Entitlement Successful").size(), 0u);
}

// The order is on the disk as pending before any money moves, and leaves
// that record once the outcome is known: stored when paid, dropped when not.
// A payment whose entitlement EOS cannot tell keeps it, for the next login.
TEST_F(CVorlPayPurchaseTest, ThePendingRecordOutlivesTheCheckoutOnlyWhenThePaymentIsUnknown) {
    struct Case {
        const char* name;
        std::string offerOutcome;
        bool transactionUnreadable;
        bool pendingAfterwards;
        const char* reported;  // the status reported to the server
    };
    for (const Case& c : {Case{"paid", "success", false, false, "1"},
                          Case{"cancelled", "cancel", false, false, "0"},
                          Case{"paid, transaction unreadable", "success", true, true, "0"}}) {
        test::EosWorldBuilder world;
        world.Account("code-a", test::kAccountA)
            .Offer("offer-1", c.offerOutcome)
            .Item("item-1", "gems");
        if (c.transactionUnreadable) world.Failure("copyTransaction");
        ASSERT_TRUE(EosSim::LoadWorld(world));
        ASSERT_NE(LoginAs("code-a"), nullptr);
        server_.SetReply(kCreateOrder, Reply{200, R"({"code":200,"msg":"ok","orderId":"o-1"})"});
        server_.SetReply(kPayResult, Reply{200, R"({"code":200,"msg":"ok","status":1})"});
        log_.Clear();
        CallbackRecorder recorder;
        EXPECT_EQ(Pair(Buy(recorder), "status"), c.reported) << c.name;
        // Recorded before the checkout was asked for.
        const auto written =
            log_.Find(el::Level::Info, "Write PendingOrder Json Success: {\"o-1\"");
        EXPECT_EQ(written.size(), 1u) << c.name;
        std::promise<std::vector<PendingRecord>> pending;
        PurchaseSteps::Instance().Run(
            [&pending] { pending.set_value(PendingOrders::Instance().List()); });
        EXPECT_EQ(pending.get_future().get().size(), c.pendingAfterwards ? 1u : 0u) << c.name;
        PendingOrders::Instance().Remove({"o-1"});
    }
}

// Without the pending record no money may move: the purchase stops before
// the checkout, is reported unpaid and answered once. Without a data folder
// there is no place for the record (nor for the checkout's lock), and no
// file is made anywhere else instead: not at the file system's root, not in
// the working folder.
TEST_F(CVorlPayPurchaseTest, AnOrderThatCannotBeRecordedNeverReachesTheCheckout) {
    struct Case {
        const char* name;
        bool dataFolder;  // false: neither XDG_DATA_HOME nor a usable HOME
    };
    for (const Case& c :
         {Case{"a folder in the pending record's place", true}, Case{"no data folder", false}}) {
        SCOPED_TRACE(c.name);
        std::optional<test::ScopedEnv> xdg;
        std::optional<test::ScopedEnv> home;
        if (c.dataFolder) {
            fs::create_directories(fs::path(CurrentPlayerFolder()) / "PendingOrder" / "inside");
        } else {
            xdg.emplace("XDG_DATA_HOME", std::nullopt);
            home.emplace("HOME", "/proc/no-such-home");
            ASSERT_EQ(CurrentPlayerFolder(), "");
        }
        const fs::path workDir = fs::current_path();
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(workDir))
            before.insert(entry.path().filename().string());
        const size_t transactionsBefore = Json::parse(EosSim::WorldJson())["transactions"].size();
        server_.SetReply(kCreateOrder, Reply{200, R"({"code":200,"msg":"ok","orderId":"o-1"})"});
        server_.SetReply(kPayResult, Reply{200, R"({"code":200,"msg":"ok","status":0})"});
        log_.Clear();
        CallbackRecorder recorder;
        const auto report = Buy(recorder);
        EXPECT_EQ(Pair(report, "status"), "0");
        EXPECT_EQ(
            log_.Find(el::Level::Error, "Cant Record Order Before Checkout, orderId:o-1").size(),
            1u);
        EXPECT_EQ(Json::parse(EosSim::WorldJson())["transactions"].size(), transactionsBefore);
        // The purchase steps' thread has nothing of this purchase left to do, and no
        // checkout was posted to the pump: the game heard once.
        std::promise<void> drained;
        PurchaseSteps::Instance().Run([&] { drained.set_value(); });
        drained.get_future().wait();
        FPlatform::Update();
        EXPECT_EQ(recorder.Count(), 1u);
        for (const char* name : {"/PendingOrder", "/PendingOrder.lock", "/Checkouts"})
            EXPECT_FALSE(fs::exists(name)) << name;
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(workDir))
            after.insert(entry.path().filename().string());
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace VorlSdk

#include "src/CVorlPay.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "CallbackRecorder.h"
#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/CVorlApi.h"
#include "platform/TextConv.h"
#include "utils/Json.h"

namespace VorlSdk {
namespace {

using test::Reply;

const char kProducts[] = "/sdkapi/v9/pay/products.do";

using test::CallbackRecorder;

class CVorlPayTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVorlCore::Instance()->ResetForTesting();
        pool_.Start();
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

    test::TestServer server_;
    HttpWorkerPool pool_{6, test::TestTransportSettings()};
    CVorlApi api_{server_.Base(), &pool_};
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

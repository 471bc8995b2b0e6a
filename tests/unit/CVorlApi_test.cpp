#include "http/CVorlApi.h"

#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "http/Md5Hex.h"
#include "utils/FormCodec.h"

namespace VorlSdk {
namespace {

using test::AwaitedResp;
using test::TestServer;

const char kCommon[] =
    "appId=app1&os=Windows&sdkVer=EpicEXE_1.0.0&sdkType=html5&clientId=cid&runPlatform=html5"
    "&gamePlatform=epic";

class CVorlApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CVorlCore::Instance()->GetGlobalParams();
        CVorlCore::Instance()->SetGlobalParams(GlobalParams{
            "app1", "key1", "Windows", "EpicEXE_1.0.0", "html5", "cid", "html5", "epic"});
        pool_.Start();
    }
    void TearDown() override { CVorlCore::Instance()->SetGlobalParams(saved_); }

    // Runs one request and answers the body the server received.
    template <typename Send>
    test::RecordedRequest Capture(Send send) {
        const size_t before = server_.Requests().size();
        AwaitedResp resp;
        send(resp.Completion());
        EXPECT_EQ(resp.Get().code, 200);
        auto requests = server_.Requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.empty() ? test::RecordedRequest{} : requests.back();
    }

    TestServer server_;
    HttpWorkerPool pool_{6, test::TestTransportSettings()};
    CVorlApi api_{server_.Base(), &pool_};
    GlobalParams saved_;
};

TEST(Md5Hex, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CVorlApiUrls, EveryUrlSharesTheOriginAndKeepsItsPath) {
    CVorlApi api("https://api.example:8443/ignored/path");
    EXPECT_EQ(api.baseUrl, "https://api.example:8443/sdkapi");
    EXPECT_EQ(api.loginUrl, "https://api.example:8443/sdkapi/v20/init.do");
    EXPECT_EQ(api.configUrl, "https://api.example:8443/sdkapi/v3/config/client.do");
    EXPECT_EQ(api.attributionUrl, "https://api.example:8443/sdkapi/v1/attribution.do");
    EXPECT_EQ(api.productsUrl, "https://api.example:8443/sdkapi/v9/pay/products.do");
    EXPECT_EQ(api.createOrderUrl, "https://api.example:8443/sdkapi/v9/pay/create_order.do");
    EXPECT_EQ(api.payResultUrl, "https://api.example:8443/sdkapi/v9/pay/pay_result.do");
    EXPECT_EQ(api.trackUrl, "https://api.example:8443/data/h5/v1.do");
}

TEST_F(CVorlApiTest, CommonParamsCarryAnEmptyValueAsNameAndEquals) {
    EXPECT_EQ(api_.CommonParams(), kCommon);
    GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    g.clientId.clear();
    CVorlCore::Instance()->SetGlobalParams(g);
    EXPECT_NE(api_.CommonParams().find("&clientId=&runPlatform=html5"), std::string::npos);
}

// Expected signatures were worked out with `printf '%s' '<signed values>' | md5sum`.
TEST_F(CVorlApiTest, ConfigurationBody) {
    auto req = Capture([&](HttpCompletion c) { api_.RequestConfig(c); });
    EXPECT_EQ(req.path, "/sdkapi/v3/config/client.do");
    EXPECT_EQ(req.body, std::string(kCommon) + "&osign=1903cbb47444bf60675fba18d74e83d2");
    EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(CVorlApiTest, AttributionBody) {
    auto req = Capture([&](HttpCompletion c) { api_.RequestAttribution(c); });
    EXPECT_EQ(req.path, "/sdkapi/v1/attribution.do");
    EXPECT_EQ(req.body, std::string(kCommon) +
                            "&osVer=_unknown&urlParams=&channelId=_unknown&subChannelId=_unknown"
                            "&lp=_unknown&userId=-1&browser=_unknown&browserVersion=_unknown"
                            "&language=_unknown&osign=c87c3c60b3e4a824104ad8eda285d25a");
}

TEST_F(CVorlApiTest, AccountLoginBodyDoesNotSignThePuserId) {
    auto req = Capture([&](HttpCompletion c) { api_.RequestLogin("p1", "tok.en", c); });
    EXPECT_EQ(req.path, "/sdkapi/v20/init.do");
    EXPECT_EQ(req.body, std::string(kCommon) +
                            "&platform=EPIC&bindType=1&puserId=p1&accessToken=tok.en"
                            "&osign=71d56458d2279133697dbb7ffbf3b694");
    auto other = Capture([&](HttpCompletion c) { api_.RequestLogin("another-user", "tok.en", c); });
    EXPECT_NE(other.body.find("&osign=71d56458d2279133697dbb7ffbf3b694"), std::string::npos);
}

TEST_F(CVorlApiTest, ProductsBodySignsFromSdkVerToAppKey) {
    auto req = Capture([&](HttpCompletion c) { api_.RequestProducts(c); });
    EXPECT_EQ(req.path, "/sdkapi/v9/pay/products.do");
    EXPECT_EQ(req.body,
              std::string(kCommon) + "&page=1&pageSize=999&osign=9ae819f3a4179f3c318f1db408d74bd2");
}

TEST_F(CVorlApiTest, CreateOrderBodyCarriesTheKeyAndTheAccountUserId) {
    auto req = Capture([&](HttpCompletion c) {
        api_.RequestCreateOrder("prod1", "s1", "gu1", "nick", "0",
                                R"({"deviceId":"cid","resolution":"0x0"})", "", "ext", c);
    });
    EXPECT_EQ(req.path, "/sdkapi/v9/pay/create_order.do");
    EXPECT_EQ(req.body,
              std::string(kCommon) +
                  "&appKey=key1&channel=EPIC&productId=prod1&orderAmountMicros=0&currencyCode="
                  "&extInfo=ext&collectionInfo=%7B%22deviceId%22%3A%22cid%22%2C%22resolution%22"
                  "%3A%220x0%22%7D&userId=-1&serverId=s1&gameUserId=gu1&nickName=nick"
                  "&osign=c2122cbb799fe1f590e12ac4637abba0");
}

TEST_F(CVorlApiTest, PayResultBody) {
    auto req = Capture([&](HttpCompletion c) {
        api_.RequestPayResult(
            "", "o1", R"({"epicAccessToken":"at","epicEntitlementId":"e1","epicSandboxId":"sb"})",
            "990000", "s1", "gu1", "1", "t1", "", "offer1", c);
    });
    EXPECT_EQ(req.path, "/sdkapi/v9/pay/pay_result.do");
    EXPECT_EQ(req.body,
              std::string(kCommon) +
                  "&channel=EPIC&userId=-1&serverId=s1&gameUserId=gu1&orderId=o1&extVerifyInfo="
                  "%7B%22epicAccessToken%22%3A%22at%22%2C%22epicEntitlementId%22%3A%22e1%22%2C"
                  "%22epicSandboxId%22%3A%22sb%22%7D&status=1&payAmountMicros=990000"
                  "&channelPayType=&channelProductId=offer1&trxId=t1&trxToken="
                  "&osign=7f787a82fc04d0aba756e75b645bead6");
}

// Reserved characters can no longer add or replace a parameter: the server
// decodes exactly what was given, and the signature covers the raw text.
TEST_F(CVorlApiTest, ReservedAndNonAsciiCharactersArriveAsGiven) {
    const std::string nick = "A&B=C+D%E F \xE4\xB8\xAD\xE6\x96\x87";
    auto req = Capture([&](HttpCompletion c) {
        api_.RequestCreateOrder("prod1", "s1", "gu1", nick, "0", "{}", "", "ext", c);
    });
    std::map<std::string, std::string> pairs;
    size_t count = 0;
    for (size_t start = 0; start <= req.body.size();) {
        size_t end = std::min(req.body.find('&', start), req.body.size());
        std::string pair = req.body.substr(start, end - start);
        size_t eq = pair.find('=');
        pairs[PercentDecode(pair.substr(0, eq))] = PercentDecode(pair.substr(eq + 1));
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, 19u);  // seven common pairs, eleven of the order, the signature
    EXPECT_EQ(pairs["nickName"], nick);
    EXPECT_EQ(pairs["osign"], "f69f873fb9ee178e94d84180133aec7b");
}

TEST_F(CVorlApiTest, TrackingPostsTheBodyAsTextWithoutSignature) {
    const std::string body = R"({"appId":"app1","event":"qel_startup","eventOrder":"n1"})";
    auto req = Capture([&](HttpCompletion c) { api_.RequestTrack(body, c); });
    EXPECT_EQ(req.path, "/data/h5/v1.do");
    EXPECT_EQ(req.body, body);
    EXPECT_EQ(req.Header("Content-Type"), "text/plain;charset=UTF-8");
    EXPECT_EQ(req.headers.count("Content-Type"), 1u);
}

}  // namespace
}  // namespace VorlSdk

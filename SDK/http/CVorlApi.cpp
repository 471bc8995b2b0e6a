#include "http/CVorlApi.h"

#include "http/ApiEnvironment.h"
#include "http/CVorlHttp.h"
#include "http/Md5Hex.h"
#include "src/CVorlCore.h"  // upward: the endpoint table reads the core's identity and account
#include "utils/FormCodec.h"

namespace VorlSdk {

namespace {

void AppendPair(std::string& text, const char* name, const std::string& value) {
    text += '&';
    text += name;
    text += '=';
    text += PercentEncode(value);
}

std::string CommonParamsOf(const GlobalParams& g) {
    std::string text = "appId=" + PercentEncode(g.appId);
    AppendPair(text, "os", g.os);
    AppendPair(text, "sdkVer", g.sdkVer);
    AppendPair(text, "sdkType", g.sdkType);
    AppendPair(text, "clientId", g.clientId);
    AppendPair(text, "runPlatform", g.runPlatform);
    AppendPair(text, "gamePlatform", g.gamePlatform);
    return text;
}

// A signed form body: the common parameters, the endpoint's pairs, and the
// signature over the raw values in the endpoint's own signing order.
class SignedForm {
public:
    explicit SignedForm(const GlobalParams& g) : text_(CommonParamsOf(g)) {}
    SignedForm& Add(const char* name, const std::string& value) {
        AppendPair(text_, name, value);
        return *this;
    }
    std::string Sign(std::initializer_list<std::reference_wrapper<const std::string>> values) {
        std::string input;
        for (const std::string& value : values)
            input += value;
        AppendPair(text_, "osign", Md5Hex(input));
        return text_;
    }

private:
    std::string text_;
};

const std::string kUnknown = "_unknown";
const std::string kMinusOne = "-1";
const std::string kOne = "1";
const std::string kEpic = "EPIC";
const std::string kEmpty;
const std::string kFirstPage = "1";
const std::string kPageSize = "999";

}  // namespace

CVorlApi* CVorlApi::Instance() {
    // Made at its first use, which fixes the API address (GetApiEnvironment):
    // a development build's game may set it until then.
    static CVorlApi* const table = new CVorlApi(GetApiEnvironment().apiBase);
    return table;
}

CVorlApi::CVorlApi(const std::string& apiBase, HttpWorkerPool* pool)
    : baseUrl(UrlOrigin(apiBase) + "/sdkapi"),
      loginUrl(baseUrl + "/v20/init.do"),
      configUrl(baseUrl + "/v3/config/client.do"),
      attributionUrl(baseUrl + "/v1/attribution.do"),
      productsUrl(baseUrl + "/v9/pay/products.do"),
      createOrderUrl(baseUrl + "/v9/pay/create_order.do"),
      payResultUrl(baseUrl + "/v9/pay/pay_result.do"),
      trackUrl(UrlOrigin(apiBase) + "/data/h5/v1.do"),
      pool_(pool) {}

std::string CVorlApi::CommonParams() const {
    return CommonParamsOf(CVorlCore::Instance()->GetGlobalParams());
}

void CVorlApi::Post(const std::string& url, const std::string& body, HttpCompletion completion,
                    const HeaderList* headers, HttpLane lane) const {
    if (pool_ != nullptr) {
        CVorlHttp::PostCallback(*pool_, url, body, std::move(completion), headers, lane);
    } else {
        CVorlHttp::PostCallback(url, body, std::move(completion), headers, lane);
    }
}

void CVorlApi::RequestConfig(HttpCompletion completion) const {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    std::string body = SignedForm(g).Sign(
        {g.appId, g.appKey, g.clientId, g.os, g.sdkVer, g.sdkType, g.runPlatform});
    Post(configUrl, body, std::move(completion), nullptr);
}

void CVorlApi::RequestAttribution(HttpCompletion completion) const {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    std::string body = SignedForm(g)
                           .Add("osVer", kUnknown)
                           .Add("urlParams", kEmpty)
                           .Add("channelId", kUnknown)
                           .Add("subChannelId", kUnknown)
                           .Add("lp", kUnknown)
                           .Add("userId", kMinusOne)
                           .Add("browser", kUnknown)
                           .Add("browserVersion", kUnknown)
                           .Add("language", kUnknown)
                           .Sign({g.appId, g.appKey, g.sdkVer, g.sdkType, g.os, kUnknown,
                                  g.clientId, g.runPlatform, g.gamePlatform, kEmpty, kUnknown,
                                  kUnknown, kUnknown, kMinusOne, kUnknown, kUnknown, kUnknown});
    Post(attributionUrl, body, std::move(completion), nullptr);
}

void CVorlApi::RequestLogin(const std::string& puserId, const std::string& accessToken,
                            HttpCompletion completion) const {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    std::string body = SignedForm(g)
                           .Add("platform", kEpic)
                           .Add("bindType", kOne)
                           .Add("puserId", puserId)
                           .Add("accessToken", accessToken)
                           .Sign({g.appId, g.appKey, kOne, g.sdkVer, g.sdkType, g.clientId,
                                  g.runPlatform, g.gamePlatform, kEpic, accessToken});
    Post(loginUrl, body, std::move(completion), nullptr);
}

void CVorlApi::RequestProducts(HttpCompletion completion) const {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    std::string body = SignedForm(g)
                           .Add("page", kFirstPage)
                           .Add("pageSize", kPageSize)
                           .Sign({g.sdkVer, g.sdkType, g.clientId, g.appId, g.os, g.runPlatform,
                                  g.gamePlatform, kFirstPage, kPageSize, g.appKey});
    Post(productsUrl, body, std::move(completion), nullptr);
}

void CVorlApi::RequestCreateOrder(const std::string& productId, const std::string& serverId,
                                  const std::string& gameUserId, const std::string& nickName,
                                  const std::string& orderAmountMicros,
                                  const std::string& collectionInfo,
                                  const std::string& currencyCode, const std::string& extInfo,
                                  HttpCompletion completion) const {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    const std::string userId = CVorlCore::Instance()->GetUserId();
    std::string body =
        SignedForm(g)
            .Add("appKey", g.appKey)
            .Add("channel", kEpic)
            .Add("productId", productId)
            .Add("orderAmountMicros", orderAmountMicros)
            .Add("currencyCode", currencyCode)
            .Add("extInfo", extInfo)
            .Add("collectionInfo", collectionInfo)
            .Add("userId", userId)
            .Add("serverId", serverId)
            .Add("gameUserId", gameUserId)
            .Add("nickName", nickName)
            .Sign({g.appId, g.appKey, kEpic, g.clientId, currencyCode, extInfo, orderAmountMicros,
                   productId, g.sdkVer, g.sdkType, g.os, g.runPlatform, g.gamePlatform, serverId,
                   gameUserId, nickName, userId, collectionInfo});
    Post(createOrderUrl, body, std::move(completion), nullptr);
}

void CVorlApi::RequestPayResult(const std::string& channelPayType, const std::string& orderId,
                                const std::string& extVerifyInfo,
                                const std::string& payAmountMicros, const std::string& serverId,
                                const std::string& gameUserId, const std::string& status,
                                const std::string& trxId, const std::string& trxToken,
                                const std::string& channelProductId,
                                HttpCompletion completion) const {
    const GlobalParams g = CVorlCore::Instance()->GetGlobalParams();
    const std::string userId = CVorlCore::Instance()->GetUserId();
    std::string body =
        SignedForm(g)
            .Add("channel", kEpic)
            .Add("userId", userId)
            .Add("serverId", serverId)
            .Add("gameUserId", gameUserId)
            .Add("orderId", orderId)
            .Add("extVerifyInfo", extVerifyInfo)
            .Add("status", status)
            .Add("payAmountMicros", payAmountMicros)
            .Add("channelPayType", channelPayType)
            .Add("channelProductId", channelProductId)
            .Add("trxId", trxId)
            .Add("trxToken", trxToken)
            .Sign({g.appId, g.appKey,      kEpic,           channelPayType, g.clientId,
                   orderId, extVerifyInfo, payAmountMicros, g.sdkVer,       g.sdkType,
                   g.os,    g.runPlatform, g.gamePlatform,  serverId,       gameUserId,
                   status,  trxId,         trxToken,        userId,         channelProductId});
    Post(payResultUrl, body, std::move(completion), nullptr);
}

void CVorlApi::RequestTrack(const std::string& body, HttpCompletion completion) const {
    const HeaderList headers = {{"Content-Type", "text/plain;charset=UTF-8"}};
    Post(trackUrl, body, std::move(completion), &headers, HttpLane::kTracking);
}

}  // namespace VorlSdk

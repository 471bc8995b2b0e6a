#include "http/CVorlApi.h"

#include <vector>

#include "http/ApiEnvironment.h"
#include "http/CVorlHttp.h"
#include "http/Md5Hex.h"
#include "utils/FormCodec.h"
#include "utils/Identity.h"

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

// Where a signed body's values come from: the identity, the account and the
// endpoint's own request.
template <typename Request>
struct Sources {
    const GlobalParams& g;
    const std::string& userId;
    const Request& request;
};

// One value of a signed body. The rows of an endpoint's table are in wire
// order, after the common parameters; a row without a wire name is signed
// only (the app key, or a value the common parameters already carry).
// `signAt` is the value's place in the endpoint's signing order, -1 when it
// is not signed. So each endpoint fixes both orders in one place.
template <typename Request>
struct Field {
    const char* wireName;
    int signAt;
    std::string (*value)(const Sources<Request>& from);
};

struct NoRequest {};

template <typename R>
std::string AppId(const Sources<R>& from) {
    return from.g.appId;
}
template <typename R>
std::string AppKey(const Sources<R>& from) {
    return from.g.appKey;
}
template <typename R>
std::string Os(const Sources<R>& from) {
    return from.g.os;
}
template <typename R>
std::string SdkVer(const Sources<R>& from) {
    return from.g.sdkVer;
}
template <typename R>
std::string SdkType(const Sources<R>& from) {
    return from.g.sdkType;
}
template <typename R>
std::string ClientId(const Sources<R>& from) {
    return from.g.clientId;
}
template <typename R>
std::string RunPlatform(const Sources<R>& from) {
    return from.g.runPlatform;
}
template <typename R>
std::string GamePlatform(const Sources<R>& from) {
    return from.g.gamePlatform;
}
template <typename R>
std::string UserId(const Sources<R>& from) {
    return from.userId;
}
template <typename R>
std::string Epic(const Sources<R>&) {
    return "EPIC";
}
template <typename R>
std::string One(const Sources<R>&) {
    return "1";
}
template <typename R>
std::string Unknown(const Sources<R>&) {
    return "_unknown";
}
template <typename R>
std::string Empty(const Sources<R>&) {
    return std::string();
}

using N = NoRequest;
using L = LoginRequest;
using C = CreateOrderRequest;
using P = PayResultRequest;

const Field<N> kConfigFields[] = {
    {nullptr, 0, AppId<N>},       {nullptr, 1, AppKey<N>}, {nullptr, 2, ClientId<N>},
    {nullptr, 3, Os<N>},          {nullptr, 4, SdkVer<N>}, {nullptr, 5, SdkType<N>},
    {nullptr, 6, RunPlatform<N>},
};

const Field<N> kAttributionFields[] = {
    {"osVer", 5, Unknown<N>},
    {"urlParams", 9, Empty<N>},
    {"channelId", 10, Unknown<N>},
    {"subChannelId", 11, Unknown<N>},
    {"lp", 12, Unknown<N>},
    {"userId", 13, [](const Sources<N>&) -> std::string { return "-1"; }},
    {"browser", 14, Unknown<N>},
    {"browserVersion", 15, Unknown<N>},
    {"language", 16, Unknown<N>},
    {nullptr, 0, AppId<N>},
    {nullptr, 1, AppKey<N>},
    {nullptr, 2, SdkVer<N>},
    {nullptr, 3, SdkType<N>},
    {nullptr, 4, Os<N>},
    {nullptr, 6, ClientId<N>},
    {nullptr, 7, RunPlatform<N>},
    {nullptr, 8, GamePlatform<N>},
};

const Field<L> kLoginFields[] = {
    {"platform", 8, Epic<L>},
    {"bindType", 2, One<L>},
    {"puserId", -1, [](const Sources<L>& from) { return from.request.puserId; }},
    {"accessToken", 9, [](const Sources<L>& from) { return from.request.accessToken; }},
    {nullptr, 0, AppId<L>},
    {nullptr, 1, AppKey<L>},
    {nullptr, 3, SdkVer<L>},
    {nullptr, 4, SdkType<L>},
    {nullptr, 5, ClientId<L>},
    {nullptr, 6, RunPlatform<L>},
    {nullptr, 7, GamePlatform<L>},
};

const Field<N> kProductsFields[] = {
    {"page", 7, One<N>},
    {"pageSize", 8, [](const Sources<N>&) -> std::string { return "999"; }},
    {nullptr, 0, SdkVer<N>},
    {nullptr, 1, SdkType<N>},
    {nullptr, 2, ClientId<N>},
    {nullptr, 3, AppId<N>},
    {nullptr, 4, Os<N>},
    {nullptr, 5, RunPlatform<N>},
    {nullptr, 6, GamePlatform<N>},
    {nullptr, 9, AppKey<N>},
};

const Field<C> kCreateOrderFields[] = {
    {"appKey", 1, AppKey<C>},
    {"channel", 2, Epic<C>},
    {"productId", 7, [](const Sources<C>& from) { return from.request.productId; }},
    {"orderAmountMicros", 6, [](const Sources<C>& from) { return from.request.orderAmountMicros; }},
    {"currencyCode", 4, [](const Sources<C>& from) { return from.request.currencyCode; }},
    {"extInfo", 5, [](const Sources<C>& from) { return from.request.extInfo; }},
    {"collectionInfo", 17, [](const Sources<C>& from) { return from.request.collectionInfo; }},
    {"userId", 16, UserId<C>},
    {"serverId", 13, [](const Sources<C>& from) { return from.request.serverId; }},
    {"gameUserId", 14, [](const Sources<C>& from) { return from.request.gameUserId; }},
    {"nickName", 15, [](const Sources<C>& from) { return from.request.nickName; }},
    {nullptr, 0, AppId<C>},
    {nullptr, 3, ClientId<C>},
    {nullptr, 8, SdkVer<C>},
    {nullptr, 9, SdkType<C>},
    {nullptr, 10, Os<C>},
    {nullptr, 11, RunPlatform<C>},
    {nullptr, 12, GamePlatform<C>},
};

const Field<P> kPayResultFields[] = {
    {"channel", 2, Epic<P>},
    {"userId", 18, UserId<P>},
    {"serverId", 13, [](const Sources<P>& from) { return from.request.serverId; }},
    {"gameUserId", 14, [](const Sources<P>& from) { return from.request.gameUserId; }},
    {"orderId", 5, [](const Sources<P>& from) { return from.request.orderId; }},
    {"extVerifyInfo", 6, [](const Sources<P>& from) { return from.request.extVerifyInfo; }},
    {"status", 15,
     [](const Sources<P>& from) -> std::string {
         return from.request.status == PayStatus::kPaid ? "1" : "0";
     }},
    {"payAmountMicros", 7, [](const Sources<P>& from) { return from.request.payAmountMicros; }},
    {"channelPayType", 3, [](const Sources<P>& from) { return from.request.channelPayType; }},
    {"channelProductId", 19, [](const Sources<P>& from) { return from.request.channelProductId; }},
    {"trxId", 16, [](const Sources<P>& from) { return from.request.trxId; }},
    {"trxToken", 17, [](const Sources<P>& from) { return from.request.trxToken; }},
    {nullptr, 0, AppId<P>},
    {nullptr, 1, AppKey<P>},
    {nullptr, 4, ClientId<P>},
    {nullptr, 8, SdkVer<P>},
    {nullptr, 9, SdkType<P>},
    {nullptr, 10, Os<P>},
    {nullptr, 11, RunPlatform<P>},
    {nullptr, 12, GamePlatform<P>},
};

// The common parameters, the table's pairs, and "osign": the MD5 of the
// signed values, raw, in the table's signing order.
template <typename Request, size_t Rows>
std::string SignedBody(const Field<Request> (&table)[Rows], const Request& request = Request()) {
    const GlobalParams g = Identity::Instance().Params();
    const std::string userId = Identity::Instance().UserId();
    const Sources<Request> from{g, userId, request};
    std::string text = CommonParamsOf(g);
    std::vector<std::string> signedValues(Rows);
    for (const Field<Request>& field : table) {
        std::string value = field.value(from);
        if (field.wireName != nullptr) AppendPair(text, field.wireName, value);
        if (field.signAt >= 0) signedValues[static_cast<size_t>(field.signAt)] = std::move(value);
    }
    std::string input;
    for (const std::string& value : signedValues)
        input += value;
    AppendPair(text, "osign", Md5Hex(input));
    return text;
}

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

std::string CVorlApi::CommonParams() const { return CommonParamsOf(Identity::Instance().Params()); }

void CVorlApi::Post(const std::string& url, const std::string& body, HttpCompletion completion,
                    const HeaderList* headers, HttpLane lane) const {
    if (pool_ != nullptr) {
        CVorlHttp::PostCallback(*pool_, url, body, std::move(completion), headers, lane);
    } else {
        CVorlHttp::PostCallback(url, body, std::move(completion), headers, lane);
    }
}

void CVorlApi::RequestConfig(HttpCompletion completion) const {
    Post(configUrl, SignedBody(kConfigFields), std::move(completion), nullptr);
}

void CVorlApi::RequestAttribution(HttpCompletion completion) const {
    Post(attributionUrl, SignedBody(kAttributionFields), std::move(completion), nullptr);
}

void CVorlApi::RequestLogin(const LoginRequest& request, HttpCompletion completion) const {
    Post(loginUrl, SignedBody(kLoginFields, request), std::move(completion), nullptr);
}

void CVorlApi::RequestProducts(HttpCompletion completion) const {
    Post(productsUrl, SignedBody(kProductsFields), std::move(completion), nullptr);
}

void CVorlApi::RequestCreateOrder(const CreateOrderRequest& request,
                                  HttpCompletion completion) const {
    Post(createOrderUrl, SignedBody(kCreateOrderFields, request), std::move(completion), nullptr);
}

void CVorlApi::RequestPayResult(const PayResultRequest& request, HttpCompletion completion) const {
    Post(payResultUrl, SignedBody(kPayResultFields, request), std::move(completion), nullptr);
}

void CVorlApi::RequestTrack(const std::string& body, HttpCompletion completion) const {
    const HeaderList headers = {{"Content-Type", "text/plain;charset=UTF-8"}};
    Post(trackUrl, body, std::move(completion), &headers, HttpLane::kTracking);
}

}  // namespace VorlSdk

#include "SdkRequests.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace VorlE2e {

namespace {

// The common pairs every signed request starts with.
std::vector<std::pair<std::string, std::string>> CommonPairs(const TestApp& app) {
    return {{"appId", app.appId},    {"os", "Windows"},       {"sdkVer", "EpicEXE_1.0.0"},
            {"sdkType", "html5"},    {"clientId", kClientId}, {"runPlatform", "html5"},
            {"gamePlatform", "epic"}};
}

SdkRequest WithPairs(SdkRequest request,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [name, value] : pairs)
        request.Set(name, value);
    return request;
}

std::string Base64Url(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

}  // namespace

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

std::string PercentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string IdToken(const std::string& subject) {
    const Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    const Json payload = {{"sub", subject}, {"iss", "e2e"}, {"exp", 4102444800}};
    return Base64Url(header.dump()) + "." + Base64Url(payload.dump()) + "." +
           Base64Url("not a real signature");
}

SdkRequest::SdkRequest(std::string path, const TestApp& app, std::vector<std::string> signedNames)
    : path_(std::move(path)),
      key_(app.appKey),
      pairs_(CommonPairs(app)),
      signedNames_(std::move(signedNames)) {}

std::string SdkRequest::value(const std::string& name) const {
    for (const auto& pair : pairs_) {
        if (pair.first == name) return pair.second;
    }
    return {};
}

SdkRequest& SdkRequest::Set(const std::string& name, const std::string& value) {
    for (auto& pair : pairs_) {
        if (pair.first == name) {
            pair.second = value;
            return *this;
        }
    }
    pairs_.emplace_back(name, value);
    return *this;
}

SdkRequest& SdkRequest::Remove(const std::string& name) {
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                [&name](const auto& pair) { return pair.first == name; }),
                 pairs_.end());
    return *this;
}

std::string SdkRequest::Signature(const std::string& key) const {
    std::string input;
    for (const auto& name : signedNames_)
        input += name == "appKey" ? key : value(name);
    return Md5Hex(input);
}

std::string SdkRequest::Body(const std::string& signature) const {
    std::string body;
    for (const auto& [name, value] : pairs_) {
        body += (body.empty() ? "" : "&") + name + "=" + PercentEncode(value);
    }
    return body + "&osign=" + signature;
}

std::string SdkRequest::RawBody() const {
    std::string body;
    for (const auto& [name, value] : pairs_) {
        body += (body.empty() ? "" : "&") + name + "=" + value;
    }
    return body + "&osign=" + Signature();
}

SdkRequest ConfigRequest(const TestApp& app) {
    return SdkRequest(kConfigPath, app,
                      {"appId", "appKey", "clientId", "os", "sdkVer", "sdkType", "runPlatform"});
}

SdkRequest AttributionRequest(const TestApp& app) {
    return WithPairs(
        SdkRequest(kAttributionPath, app,
                   {"appId", "appKey", "sdkVer", "sdkType", "os", "osVer", "clientId",
                    "runPlatform", "gamePlatform", "urlParams", "channelId", "subChannelId", "lp",
                    "userId", "browser", "browserVersion", "language"}),
        {{"osVer", "_unknown"},
         {"urlParams", ""},
         {"channelId", "_unknown"},
         {"subChannelId", "_unknown"},
         {"lp", "_unknown"},
         {"userId", "-1"},
         {"browser", "_unknown"},
         {"browserVersion", "_unknown"},
         {"language", "_unknown"}});
}

SdkRequest LoginRequest(const std::string& puserId, const std::string& accessToken,
                        const TestApp& app) {
    return WithPairs(SdkRequest(kLoginPath, app,
                                {"appId", "appKey", "bindType", "sdkVer", "sdkType", "clientId",
                                 "runPlatform", "gamePlatform", "platform", "accessToken"}),
                     {{"platform", "EPIC"},
                      {"bindType", "1"},
                      {"puserId", puserId},
                      {"accessToken", accessToken}});
}

SdkRequest ProductsRequest(const std::string& page, const std::string& pageSize,
                           const TestApp& app) {
    return WithPairs(SdkRequest(kProductsPath, app,
                                {"sdkVer", "sdkType", "clientId", "appId", "os", "runPlatform",
                                 "gamePlatform", "page", "pageSize", "appKey"}),
                     {{"page", page}, {"pageSize", pageSize}});
}

SdkRequest CreateOrderRequest(const std::string& productId, const TestApp& app) {
    return WithPairs(SdkRequest(kCreateOrderPath, app,
                                {"appId", "appKey", "channel", "clientId", "currencyCode",
                                 "extInfo", "orderAmountMicros", "productId", "sdkVer", "sdkType",
                                 "os", "runPlatform", "gamePlatform", "serverId", "gameUserId",
                                 "nickName", "userId", "collectionInfo"}),
                     {{"appKey", app.appKey},
                      {"channel", "EPIC"},
                      {"productId", productId},
                      {"orderAmountMicros", "0"},
                      {"currencyCode", ""},
                      {"extInfo", "order-ext"},
                      {"collectionInfo", R"({"deviceId":"e2e-client-0001","resolution":"0x0"})"},
                      {"userId", "100001"},
                      {"serverId", "s1"},
                      {"gameUserId", "hero-1"},
                      {"nickName", "Hero"}});
}

SdkRequest PayResultRequest(const std::string& orderId, const std::string& status,
                            const std::string& entitlementId, const TestApp& app) {
    return WithPairs(
        SdkRequest(
            kPayResultPath, app,
            {"appId",   "appKey",        "channel",         "channelPayType", "clientId",
             "orderId", "extVerifyInfo", "payAmountMicros", "sdkVer",         "sdkType",
             "os",      "runPlatform",   "gamePlatform",    "serverId",       "gameUserId",
             "status",  "trxId",         "trxToken",        "userId",         "channelProductId"}),
        {{"channel", "EPIC"},
         {"userId", "100001"},
         {"serverId", "s1"},
         {"gameUserId", "hero-1"},
         {"orderId", orderId},
         {"extVerifyInfo", ExtVerifyInfo(entitlementId)},
         {"status", status},
         {"payAmountMicros", status == "1" ? "990000" : "0"},
         {"channelPayType", ""},
         {"channelProductId", "offer-60"},
         {"trxId", status == "1" ? "trx-" + orderId : ""},
         {"trxToken", ""}});
}

std::string ExtVerifyInfo(const std::string& entitlementId) {
    return Json{{"epicAccessToken", "eg1~access"},
                {"epicEntitlementId", entitlementId},
                {"epicSandboxId", "e2e-sandbox"}}
        .dump();
}

Json TrackingEvent(const std::string& event, int order) {
    return Json{{"appId", kApp.appId},
                {"context", {{"os", "Windows 10"}, {"resolution", "0x0"}, {"tz", "+0"}}},
                {"deviceId", kClientId},
                {"event", event},
                {"eventOrder", "n" + std::to_string(order)},
                {"sdkTime", 1700000000000 + order},
                {"userId", -1}};
}

Json Send(const SandboxProcess& sandbox, const SdkRequest& request) {
    return sandbox.Post(request.path(), request.Body()).json();
}

}  // namespace VorlE2e

#include "Endpoints.h"

namespace VorlSandbox {

const std::vector<Endpoint>& Endpoints() {
    static const std::vector<Endpoint> endpoints = {
        {EndpointId::kConfig,
         "/sdkapi/v3/config/client.do",
         true,
         {},
         {"appId", "appKey", "clientId", "os", "sdkVer", "sdkType", "runPlatform"}},
        {EndpointId::kAttribution,
         "/sdkapi/v1/attribution.do",
         true,
         {"osVer", "urlParams", "channelId", "subChannelId", "lp", "userId", "browser",
          "browserVersion", "language"},
         {"appId", "appKey", "sdkVer", "sdkType", "os", "osVer", "clientId", "runPlatform",
          "gamePlatform", "urlParams", "channelId", "subChannelId", "lp", "userId", "browser",
          "browserVersion", "language"}},
        {EndpointId::kLogin,
         "/sdkapi/v20/init.do",
         true,
         {"platform", "bindType", "puserId", "accessToken"},
         // Neither os nor puserId is signed.
         {"appId", "appKey", "bindType", "sdkVer", "sdkType", "clientId", "runPlatform",
          "gamePlatform", "platform", "accessToken"}},
        {EndpointId::kProducts,
         "/sdkapi/v9/pay/products.do",
         true,
         {"page", "pageSize"},
         {"sdkVer", "sdkType", "clientId", "appId", "os", "runPlatform", "gamePlatform", "page",
          "pageSize", "appKey"}},
        {EndpointId::kCreateOrder,
         "/sdkapi/v9/pay/create_order.do",
         true,
         {"appKey", "channel", "productId", "orderAmountMicros", "currencyCode", "extInfo",
          "collectionInfo", "userId", "serverId", "gameUserId", "nickName"},
         {"appId", "appKey", "channel", "clientId", "currencyCode", "extInfo", "orderAmountMicros",
          "productId", "sdkVer", "sdkType", "os", "runPlatform", "gamePlatform", "serverId",
          "gameUserId", "nickName", "userId", "collectionInfo"}},
        {EndpointId::kPayResult,
         "/sdkapi/v9/pay/pay_result.do",
         true,
         {"channel", "userId", "serverId", "gameUserId", "orderId", "extVerifyInfo", "status",
          "payAmountMicros", "channelPayType", "channelProductId", "trxId", "trxToken"},
         {"appId",   "appKey",        "channel",         "channelPayType", "clientId",
          "orderId", "extVerifyInfo", "payAmountMicros", "sdkVer",         "sdkType",
          "os",      "runPlatform",   "gamePlatform",    "serverId",       "gameUserId",
          "status",  "trxId",         "trxToken",        "userId",         "channelProductId"}},
        {EndpointId::kTrack, "/data/h5/v1.do", false, {}, {}},
    };
    return endpoints;
}

const Endpoint* FindEndpoint(const std::string& path) {
    for (const auto& endpoint : Endpoints()) {
        if (path == endpoint.path) return &endpoint;
    }
    return nullptr;
}

const std::vector<const char*>& CommonPairs() {
    static const std::vector<const char*> names = {
        "appId", "os", "sdkVer", "sdkType", "clientId", "runPlatform", "gamePlatform"};
    return names;
}

std::string MissingPair(const Endpoint& endpoint, const FormPairs& pairs) {
    for (const auto* list : {&CommonPairs(), &endpoint.pairs}) {
        for (const char* name : *list) {
            if (FindValue(pairs, name) == nullptr) return name;
        }
    }
    return FindValue(pairs, "osign") == nullptr ? "osign" : "";
}

std::string ExpectedSignature(const Endpoint& endpoint, const FormPairs& pairs,
                              const std::string& appKey) {
    std::string input;
    for (const std::string name : endpoint.signedValues) {
        if (name == "appKey") {
            input += appKey;
        } else if (const std::string* value = FindValue(pairs, name)) {
            input += *value;
        }
    }
    return Md5Hex(input);
}

}  // namespace VorlSandbox

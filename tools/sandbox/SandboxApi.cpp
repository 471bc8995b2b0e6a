#include "SandboxApi.h"

#include <openssl/rand.h>

#include <cstdio>

#include "Jwt.h"
#include "Limits.h"
#include "utils/Json.h"

namespace VorlSandbox {

namespace {

Json Reply(int code, const std::string& msg) { return Json{{"code", code}, {"msg", msg}}; }

Json Success() { return Reply(kCodeOk, "Success"); }

std::string Value(const FormPairs& pairs, const char* name) {
    const std::string* value = FindValue(pairs, name);
    return value != nullptr ? *value : std::string();
}

std::string RandomHex(size_t size) {
    unsigned char bytes[32];
    if (size > sizeof bytes || RAND_bytes(bytes, static_cast<int>(size)) != 1) return {};
    return ToHex(bytes, size);
}

std::optional<int64_t> PositiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const int64_t value = std::stoll(text);
    return value > 0 ? std::optional<int64_t>(value) : std::nullopt;
}

std::string SignedNames(const Endpoint& endpoint) {
    std::string names;
    for (const char* name : endpoint.signedValues) {
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names;
}

// The entitlement id of a successful checkout's verification information.
std::string EntitlementOf(const std::string& extVerifyInfo) {
    const Json info = VorlSdk::ParseOrDiscarded(extVerifyInfo);
    if (!info.is_object()) return {};
    const auto it = info.find("epicEntitlementId");
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

SandboxApi::SandboxApi(SandboxConfig config, StateStore store, size_t keepBytes)
    : config_(std::move(config)), store_(std::move(store)), keepBytes_(keepBytes) {}

Answer SandboxApi::Handle(const Endpoint& endpoint, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    Answer answer;
    if (!endpoint.isSigned) {
        answer.reply = Track(body);
        return answer;
    }
    const FormPairs pairs = ParseForm(body);
    answer.appId = Value(pairs, "appId");
    const AppConfig* app = config_.FindApp(answer.appId);
    if (app == nullptr) {
        answer.reply = Reply(kCodeNotFound, "unknown appId '" + answer.appId + "'");
        return answer;
    }
    answer.signatureValid =
        Value(pairs, "osign") == ExpectedSignature(endpoint, pairs, app->appKey);
    if (const std::string missing = MissingPair(endpoint, pairs); !missing.empty()) {
        answer.reply = Reply(kCodeBadRequest, "missing parameter '" + missing + "'");
    } else if (!*answer.signatureValid) {
        answer.reply =
            Reply(kCodeNotAuthorised, "signature mismatch: osign must be the MD5 of " +
                                          SignedNames(endpoint) + ", joined in this order");
    } else {
        answer.reply = HandleSigned(endpoint, pairs, *app);
    }
    return answer;
}

Json SandboxApi::HandleSigned(const Endpoint& endpoint, const FormPairs& pairs,
                              const AppConfig& app) {
    switch (endpoint.id) {
        case EndpointId::kConfig:
            return Config(app);
        case EndpointId::kAttribution:
            return Attribution(pairs, app);
        case EndpointId::kLogin:
            return Login(pairs);
        case EndpointId::kProducts:
            return Products(pairs);
        case EndpointId::kCreateOrder:
            return CreateOrder(pairs, app);
        case EndpointId::kPayResult:
            return PayResult(pairs, app);
        case EndpointId::kTrack:
            break;
    }
    return Reply(kCodeNotFound, "no such endpoint");
}

Json SandboxApi::Config(const AppConfig& app) const {
    Json reply = Success();
    reply["isTestDevice"] = app.isTestDevice;
    reply.update(app.epicSettings);
    return reply;
}

Json SandboxApi::Attribution(const FormPairs& pairs, const AppConfig& app) {
    store_.AddAttribution({{"appId", app.appId},
                           {"clientId", Value(pairs, "clientId")},
                           {"channelId", Value(pairs, "channelId")},
                           {"receivedAt", NowMillis()}});
    return Saved(Success());
}

Json SandboxApi::Login(const FormPairs& pairs) {
    const std::string puserId = Value(pairs, "puserId");
    std::string why;
    const auto subject = TokenSubject(Value(pairs, "accessToken"), why);
    if (!subject) return Reply(kCodeNotAuthorised, why);
    if (puserId.empty() || *subject != puserId) {
        return Reply(kCodeNotAuthorised, "accessToken was issued to '" + *subject +
                                             "', not to puserId '" + puserId + "'");
    }
    Json reply = Success();
    reply["userId"] = store_.UserIdFor(puserId);
    reply["token"] = RandomHex(16);
    return Saved(std::move(reply));
}

Json SandboxApi::Products(const FormPairs& pairs) const {
    const auto page = PositiveNumber(Value(pairs, "page"));
    const auto pageSize = PositiveNumber(Value(pairs, "pageSize"));
    if (!page || !pageSize) {
        return Reply(kCodeBadRequest, "page and pageSize must be positive whole numbers");
    }
    Json list = Json::array();
    const auto total = static_cast<int64_t>(config_.products.size());
    for (int64_t i = (*page - 1) * *pageSize; i < total && i < *page * *pageSize; ++i) {
        list.push_back(config_.products[static_cast<size_t>(i)].listing);
    }
    Json reply = Success();
    reply["page"] = *page;
    reply["pageSize"] = *pageSize;
    reply["total"] = total;
    reply["productList"] = std::move(list);
    return reply;
}

Json SandboxApi::CreateOrder(const FormPairs& pairs, const AppConfig& app) {
    if (Value(pairs, "appKey") != app.appKey) {
        return Reply(kCodeNotAuthorised, "appKey does not match the application");
    }
    const std::string productId = Value(pairs, "productId");
    const Product* product = config_.FindProduct(productId);
    if (product == nullptr) return Reply(kCodeNotFound, "unknown productId '" + productId + "'");

    const std::string orderId = store_.NewOrderId();
    Json order = {{"orderId", orderId},
                  {"appId", app.appId},
                  {"productId", productId},
                  {"productName", product->productName},
                  {"currency", product->currency},
                  {"amountMicros", product->priceAmountMicros},
                  {"virtualCoinAmount", product->virtualCoinAmount},
                  {"virtualCurrency", product->virtualCurrency},
                  {"createdAt", NowMillis()},
                  {"fulfilled", false},
                  {"fulfilments", 0},
                  {"payReports", Json::array()}};
    for (const char* key : {"clientId", "userId", "serverId", "gameUserId", "nickName", "extInfo",
                            "collectionInfo", "channel"}) {
        order[key] = Value(pairs, key);
    }
    store_.AddOrder(std::move(order));

    Json reply = Success();
    reply["orderId"] = orderId;
    reply["productName"] = product->productName;
    reply["defaultCurrency"] = product->currency;
    reply["defaultAmountMicro"] = product->priceAmountMicros;
    reply["virtualCoinAmount"] = product->virtualCoinAmount;
    reply["virtualCurrency"] = product->virtualCurrency;
    return Saved(std::move(reply));
}

Json SandboxApi::PayResult(const FormPairs& pairs, const AppConfig& app) {
    const std::string orderId = Value(pairs, "orderId");
    Json* order = store_.FindOrder(orderId);
    if (order == nullptr || order->value("appId", "") != app.appId) {
        return Reply(kCodeNotFound, "unknown orderId '" + orderId + "'");
    }
    const std::string status = Value(pairs, "status");
    if (status != "0" && status != "1") return Reply(kCodeBadRequest, "status must be 0 or 1");
    const std::string entitlement = EntitlementOf(Value(pairs, "extVerifyInfo"));

    Json reply = Success();
    int answered = 0;
    if (status == "1") {
        const std::string paidWith = (*order)["fulfilled"].get<bool>()
                                         ? (*order).value("epicEntitlementId", "")
                                         : std::string();
        // One payment fulfils one order: an entitlement that credited
        // another order already proves nothing for this one.
        std::string creditedOrder;
        for (const Json& other : store_.Orders()) {
            if (other.value("orderId", "") != orderId && other.value("fulfilled", false) &&
                other.value("epicEntitlementId", "") == entitlement) {
                creditedOrder = other.value("orderId", "");
                break;
            }
        }
        if (entitlement.empty()) {
            reply = Reply(kCodePaymentNotVerified,
                          "extVerifyInfo holds no epicEntitlementId for a paid order");
        } else if (!creditedOrder.empty()) {
            reply = Reply(kCodeConflict, "entitlement '" + entitlement +
                                             "' already credited order '" + creditedOrder + "'");
        } else if (!paidWith.empty() && paidWith != entitlement) {
            reply =
                Reply(kCodeConflict, "order '" + orderId + "' was already paid with entitlement '" +
                                         paidWith + "'");
        } else {
            answered = 1;
            // A repeated report of a paid order (the SDK re-reports orders whose
            // entitlement it has not redeemed yet) is answered alike but never
            // fulfils the order a second time.
            if (paidWith.empty()) {
                (*order)["fulfilled"] = true;
                (*order)["fulfilments"] = 1;
                (*order)["epicEntitlementId"] = entitlement;
                (*order)["fulfilledAt"] = NowMillis();
            }
        }
    }
    reply["orderId"] = orderId;
    reply["status"] = answered;

    Json report = {{"receivedAt", NowMillis()},
                   {"status", status},
                   {"epicEntitlementId", entitlement},
                   {"code", reply["code"]},
                   {"answeredStatus", answered}};
    for (const char* key : {"userId", "serverId", "gameUserId", "payAmountMicros", "channelPayType",
                            "channelProductId", "trxId", "trxToken"}) {
        report[key] = Value(pairs, key);
    }
    (*order)["payReports"].push_back(std::move(report));
    return Saved(std::move(reply));
}

Json SandboxApi::Track(const std::string& body) {
    Json event = VorlSdk::ParseOrDiscarded(body);
    if (!event.is_object()) return Reply(kCodeBadRequest, "the body must be a JSON object");
    if (!HasMember(event, "appId", &Json::is_string) ||
        !HasMember(event, "event", &Json::is_string) ||
        !HasMember(event, "eventOrder", &Json::is_string) ||
        !HasMember(event, "sdkTime", &Json::is_number_integer)) {
        return Reply(kCodeBadRequest,
                     "an event needs \"appId\", \"event\" and \"eventOrder\" texts and an "
                     "integer \"sdkTime\"");
    }
    // Kept in memory only, within their budget; a long run drops the oldest.
    eventBytes_ += body.size();
    events_.emplace_back(body.size(), std::move(event));
    while (events_.size() > kKeptEntries || (eventBytes_ > keepBytes_ && events_.size() > 1)) {
        eventBytes_ -= events_.front().first;
        events_.pop_front();
    }
    return Success();
}

Json SandboxApi::Saved(Json reply) {
    if (store_.Save()) return reply;
    std::fprintf(stderr, "vorl-sandbox: cannot save the state file\n");
    return Reply(kCodeServerError, "the sandbox could not save its state");
}

Json SandboxApi::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json events = Json::array();
    for (const auto& [size, event] : events_)
        events.push_back(event);
    return Json{{"events", std::move(events)}, {"attributions", store_.Attributions()}};
}

Json SandboxApi::Orders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Json{{"orders", store_.Orders()}};
}

bool SandboxApi::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    eventBytes_ = 0;
    store_.Clear();
    return store_.Save();
}

}  // namespace VorlSandbox

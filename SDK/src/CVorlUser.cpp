#include "src/CVorlUser.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <thread>

#include "http/CVorlApi.h"
#include "platform/TextConv.h"
#include "service/EosPlatform.h"
#include "service/QueryEntitlementsService.h"
#include "service/RedeemEntitlementService.h"
#include "src/CVorlPay.h"
#include "src/CVorlTrack.h"
#include "src/GameAnswer.h"
#include "src/PendingOrder.h"
#include "src/UnconsumedOrder.h"
#include "utils/Guarded.h"
#include "utils/Json.h"
#include "utils/Log.h"

namespace VorlSdk {

CVorlUser* CVorlUser::Instance() {
    static CVorlUser* const user = new CVorlUser(*CVorlApi::Instance(), *CVorlPay::Instance());
    return user;
}

CVorlUser::CVorlUser(const CVorlApi& api, CVorlPay& pay) : api_(api), pay_(pay) {}

void CVorlUser::Login(std::string accountId, std::string idToken, const GameCallback& callback) {
    api_.RequestLogin(accountId, idToken, [this, accountId, callback](HttpResp reply) {
        if (reply.code != VorlProxy::kSuccess) {
            AnswerGame(callback, reply);
            return;
        }
        const Json body = ParseOrDiscarded(ToUtf8(reply.data));
        if (body.is_discarded()) {
            AnswerGame(callback, kServerJsonParseError);
            return;
        }
        CVorlCore::Instance()->SetAccount(TextOr(body, "token"),
                                          std::to_string(IntegerOr<int32_t>(body, "userId", -1)));
        CVorlTrack::Instance()->refreshUserId();
        CVorlTrack::Instance()->PostEvent(
            "qel_login", DumpCompact(Json{{"loginPlatform", "EPIC"}, {"puserId", accountId}}),
            std::nan(""));
        try {
            std::thread([this] {
                Guarded("SettleEntitlements", [this] { SettleEntitlements(); });
            }).detach();
        } catch (const std::system_error& e) {
            // Nothing is lost: the entitlements stay unredeemed for the next login.
            LOG(ERROR) << "Entitlement settlement not started, no thread: " << e.what();
        }
        AnswerGame(callback, reply);
    });
}

void CVorlUser::SettleEntitlements() {
    auto service = std::make_shared<QueryEntitlementsService>();
    service->queryEntitlements(
        FPlatform::GetFirstLoggedInAccount(),
        [this, service](std::shared_ptr<EntitlementList> entitlements) {
            if (!entitlements) return;
            // Reading the store, and what follows, happens off the game's
            // thread.
            UnconsumedOrder::getInstance().Run([this, entitlements] { Settle(*entitlements); });
        });
}

void CVorlUser::Settle(const EntitlementList& entitlements) {
    const UnconsumedOrder& store = UnconsumedOrder::getInstance();
    const PendingOrders& pending = PendingOrders::Instance();

    // A pending order that reached the store is no longer pending; its
    // record outlived a crash between the two writes.
    const std::set<std::string> stored = store.StoredOrderIds();
    std::vector<OrderInfo> waiting;
    std::set<std::string> settled;
    for (OrderInfo& order : pending.List()) {
        if (stored.count(order.orderId) != 0) {
            settled.insert(order.orderId);
        } else {
            waiting.push_back(std::move(order));
        }
    }
    pending.Remove(settled);

    for (const FEntitlementData& entitlement : entitlements) {
        if (entitlement.redeemed) continue;
        if (std::shared_ptr<OrderInfo> order = store.GetOrder(entitlement.entitlementId)) {
            pay_.PayResult("1", order, nullptr);
            continue;
        }
        // Paid while the process died before the paid order was stored: the
        // oldest pending order of the entitlement's offer takes it, goes to
        // the store and is reported like any stored order. Each entitlement
        // settles one order, each order takes one entitlement.
        auto match = std::find_if(waiting.begin(), waiting.end(), [&](const OrderInfo& order) {
            return GrantedByOffer(order.channelProductId, entitlement.entitlementName,
                                  entitlement.catalogItemId);
        });
        if (match != waiting.end()) {
            auto order = std::make_shared<OrderInfo>(std::move(*match));
            waiting.erase(match);
            order->epicEntitlementId = entitlement.entitlementId;
            LOG(INFO) << "Pending Order Takes Unrecorded Entitlement, orderId:" << order->orderId
                      << " ,epicEntitlementId : " << entitlement.entitlementId;
            // Left unredeemed when the store cannot take it: the next login
            // tries again, and nothing is lost.
            if (!store.AddOrder(order)) continue;
            pending.Remove({order->orderId});
            pay_.PayResult("1", order, nullptr);
            continue;
        }
        RedeemUnrecorded(entitlement.entitlementId);
    }
}

void CVorlUser::RedeemUnrecorded(const std::string& entitlementId) {
    auto service = std::make_shared<RedeemEntitlementService>();
    service->redeemEntitlements(FPlatform::GetFirstLoggedInAccount(), entitlementId.c_str(),
                                [service, entitlementId](bool redeemed) {
                                    LOG(INFO) << "Redeem Unrecorded Entitlement"
                                              << (redeemed ? "Successful" : "Failed")
                                              << " ,epicEntitlementId : " << entitlementId;
                                });
}

}  // namespace VorlSdk

#include "src/CVorlUser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "http/CVorlApi.h"
#include "platform/Platform.h"
#include "platform/TextConv.h"
#include "service/EosPlatform.h"
#include "service/OfferItemsService.h"
#include "service/QueryEntitlementsService.h"
#include "src/CVorlPay.h"
#include "src/CVorlTrack.h"
#include "src/CheckoutLock.h"
#include "src/GameAnswer.h"
#include "src/PendingOrder.h"
#include "src/PurchaseListener.h"
#include "src/PurchaseSteps.h"
#include "src/Settlement.h"
#include "src/UnconsumedOrder.h"
#include "utils/Json.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

namespace {

// Runs `onExit` when the scope ends, unless dismissed: a settlement step that
// ends early, or throws, still lets the next settlement run.
template <typename F>
class OnExit {
public:
    explicit OnExit(F onExit) : onExit_(std::move(onExit)) {}
    ~OnExit() {
        if (armed_) onExit_();
    }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;
    void Dismiss() { armed_ = false; }

private:
    F onExit_;
    bool armed_ = true;
};

int64_t NowMs() { return Platform::UnixTime100ns() / 10000; }

void KeepUnrecorded(const FEntitlementData& entitlement) {
    LOG(WARNING) << "Unrecorded Entitlement Kept, epicEntitlementId : " << entitlement.entitlementId
                 << " ,entitlementName : " << ForLog(entitlement.entitlementName)
                 << " ,catalogItemId : " << ForLog(entitlement.catalogItemId);
    CVorlUser::OnBackgroundPurchase({BackgroundPurchase::Kind::kKept, "", "", entitlement});
}

}  // namespace

int32_t CVorlUser::UserIdOf(const Json& loginReply) {
    // Some servers send the id as decimal text ("100001"); it is the same
    // account, and the order store is kept under it.
    const std::string text = TextOr(loginReply, "userId");
    if (!text.empty() && text.size() <= 11) {
        int32_t number = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, number, 10);
        if (error == std::errc() && stop == end) return number;
    }
    return IntegerOr<int32_t>(loginReply, "userId", -1);
}

CVorlUser* CVorlUser::Instance() {
    static CVorlUser* const user = new CVorlUser(*CVorlApi::Instance(), *CVorlPay::Instance());
    return user;
}

CVorlUser::CVorlUser(const CVorlApi& api, CVorlPay& pay) : api_(api), pay_(pay) {}

void CVorlUser::Login(std::string accountId, std::string idToken, const GameCallback& callback) {
    api_.RequestLogin({accountId, idToken}, [this, accountId, callback](HttpResp reply) {
        if (reply.code != VorlProxy::kSuccess) {
            AnswerGame(callback, reply);
            return;
        }
        const Json body = ParseOrDiscarded(ToUtf8(reply.data));
        if (body.is_discarded()) {
            AnswerGame(callback, kServerJsonParseError);
            return;
        }
        CVorlCore::Instance()->SetAccount(TextOr(body, "token"), std::to_string(UserIdOf(body)));
        CVorlTrack::Instance()->refreshUserId();
        CVorlTrack::Instance()->PostEvent(
            "qel_login", DumpCompact(Json{{"loginPlatform", "EPIC"}, {"puserId", accountId}}),
            std::nan(""));
        SettleEntitlements();
        AnswerGame(callback, reply);
    });
}

void CVorlUser::OnBackgroundPurchase(const BackgroundPurchase& purchase) {
    if (purchase.kind == BackgroundPurchase::Kind::kSettled) {
        LOG(INFO) << "Purchase Settled In The Background, Data:" << ForLog(purchase.resultData);
        PurchaseListener::Instance().Tell(VorlProxy::kSuccess, purchase.message,
                                          purchase.resultData);
        return;
    }
    const FEntitlementData& kept = purchase.entitlement;
    PurchaseListener::Instance().Tell(kUnrecordedEntitlementCode, kUnrecordedEntitlementMessage,
                                      DumpCompact(Json{{"catalogItemId", kept.catalogItemId},
                                                       {"entitlementId", kept.entitlementId},
                                                       {"entitlementName", kept.entitlementName}}));
}

void CVorlUser::SettleEntitlements() {
    if (settling_.exchange(true)) {
        LOG(INFO) << "Entitlement settlement already running, this one is skipped";
        return;
    }
    // Nothing is lost when EOS is gone: the entitlements stay unredeemed for
    // the next login.
    if (!FPlatform::Post([this] { QueryEntitlementsStep(); })) EndSettlement();
}

void CVorlUser::EndSettlement() {
    settling_.store(false);
    LOG(DEBUG) << "Entitlement Settlement Finished";
}

void CVorlUser::QueryEntitlementsStep() {
    OnExit end([this] { EndSettlement(); });
    auto service = std::make_shared<QueryEntitlementsService>();
    service->queryEntitlements(FPlatform::GetFirstLoggedInAccount(),
                               [this, service](std::shared_ptr<EntitlementList> entitlements) {
                                   if (!entitlements) {
                                       EndSettlement();
                                       return;
                                   }
                                   // The files are read and written off the game's thread.
                                   PurchaseSteps::Instance().Run(
                                       [this, entitlements] { StoredOrdersStep(*entitlements); });
                               });
    end.Dismiss();
}

void CVorlUser::StoredOrdersStep(const EntitlementList& entitlements) {
    OnExit end([this] { EndSettlement(); });
    const UnconsumedOrder& store = UnconsumedOrder::getInstance();
    auto unaccounted = std::make_shared<EntitlementList>();
    for (const FEntitlementData& entitlement : entitlements) {
        if (entitlement.redeemed) continue;
        if (std::shared_ptr<OrderInfo> order = store.GetOrder(entitlement.entitlementId)) {
            pay_.PayResult(PayStatus::kPaid, order, nullptr);
            continue;
        }
        unaccounted->push_back(entitlement);
    }
    const std::vector<PendingRecord> pending = PendingOrders::Instance().List();
    if (pending.empty()) {
        for (const FEntitlementData& entitlement : *unaccounted)
            KeepUnrecorded(entitlement);
        return;
    }
    if (unaccounted->empty()) {
        // No payment waits: only the grace period has something to say.
        PendingOrdersStep(*unaccounted, std::make_shared<OfferItems>());
        return;
    }
    std::set<std::string> offers;
    for (const PendingRecord& record : pending)
        offers.insert(record.order.channelProductId);
    std::vector<std::string> offerIds(offers.begin(), offers.end());
    if (FPlatform::Post([this, unaccounted, offerIds = std::move(offerIds)]() mutable {
            OfferItemsStep(unaccounted, std::move(offerIds));
        })) {
        end.Dismiss();
    }
}

void CVorlUser::OfferItemsStep(std::shared_ptr<const EntitlementList> unaccounted,
                               std::vector<std::string> offerIds) {
    OnExit end([this] { EndSettlement(); });
    auto service = std::make_shared<OfferItemsService>();
    service->queryOfferItems(FPlatform::GetFirstLoggedInAccount(), std::move(offerIds),
                             [this, service, unaccounted](std::shared_ptr<OfferItems> offerItems) {
                                 PurchaseSteps::Instance().Run([this, unaccounted, offerItems] {
                                     PendingOrdersStep(*unaccounted, offerItems);
                                 });
                             });
    end.Dismiss();
}

void CVorlUser::PendingOrdersStep(const EntitlementList& unaccounted,
                                  const std::shared_ptr<OfferItems>& offerItems) {
    OnExit end([this] { EndSettlement(); });
    const UnconsumedOrder& store = UnconsumedOrder::getInstance();
    if (!offerItems) {
        LOG(WARNING) << "Offers could not be read: no pending order takes an entitlement this time";
    }
    SettlementPlan plan;
    std::vector<OrderInfo> settled;
    // Under the pending file's lock: another process of the player settles
    // or stores nothing in between.
    PendingOrders::Instance().Settle([&](const std::vector<PendingRecord>& records) {
        std::set<std::string> leaving;
        const std::set<std::string> storedOrders = store.StoredOrderIds();
        const std::set<std::string> storedEntitlements = store.StoredEntitlementIds();
        std::vector<PendingRecord> candidates;
        for (const PendingRecord& record : records) {
            // Its paid order reached the store; the record outlived a crash
            // between the two writes.
            if (storedOrders.count(record.order.orderId) != 0) {
                leaving.insert(record.order.orderId);
                continue;
            }
            // An open checkout reports its own payment.
            if (CheckoutLock::IsOpen(record.order.orderId)) continue;
            candidates.push_back(record);
        }
        EntitlementList fresh;
        for (const FEntitlementData& entitlement : unaccounted) {
            if (storedEntitlements.count(entitlement.entitlementId) == 0)
                fresh.push_back(entitlement);
        }
        plan = Settlement::Plan(fresh, candidates, offerItems.get(), NowMs());
        for (const SettlementPlan::Take& take : plan.takes) {
            for (const PendingRecord& record : candidates) {
                if (record.order.orderId != take.orderId) continue;
                OrderInfo order = record.order;
                order.epicEntitlementId = take.entitlement.entitlementId;
                LOG(INFO) << "Pending Order Takes Unrecorded Entitlement, orderId:" << order.orderId
                          << " ,epicEntitlementId : " << order.epicEntitlementId;
                // Left unredeemed when the store cannot take it: a later
                // login tries again, and nothing is lost.
                if (!store.AddSettledOrder(order)) break;
                leaving.insert(order.orderId);
                settled.push_back(std::move(order));
                break;
            }
        }
        for (const std::string& orderId : plan.expired) {
            LOG(WARNING) << "Pending Order Dropped, no payment of its offer within the grace "
                            "period, orderId:"
                         << orderId;
            leaving.insert(orderId);
        }
        return leaving;
    });
    for (const FEntitlementData& entitlement : plan.kept)
        KeepUnrecorded(entitlement);
    for (OrderInfo& order : settled)
        pay_.PayResult(PayStatus::kPaid, std::make_shared<OrderInfo>(std::move(order)), nullptr);
}

}  // namespace VorlSdk

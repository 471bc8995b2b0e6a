#include "src/CVorlUser.h"

#include <cmath>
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
    service->queryEntitlements(FPlatform::GetFirstLoggedInAccount(),
                               [this, service](std::shared_ptr<EntitlementList> entitlements) {
                                   if (!entitlements) return;
                                   // Reading the store, and what follows, happens off the game's
                                   // thread.
                                   UnconsumedOrder::getInstance().Run([this, entitlements] {
                                       for (const FEntitlementData& entitlement : *entitlements) {
                                           if (!entitlement.redeemed)
                                               Settle(entitlement.entitlementId);
                                       }
                                   });
                               });
}

void CVorlUser::Settle(const std::string& entitlementId) {
    if (std::shared_ptr<OrderInfo> order = UnconsumedOrder::getInstance().GetOrder(entitlementId)) {
        pay_.PayResult("1", order, nullptr);
        return;
    }
    auto service = std::make_shared<RedeemEntitlementService>();
    service->redeemEntitlements(FPlatform::GetFirstLoggedInAccount(), entitlementId.c_str(),
                                [service, entitlementId](bool redeemed) {
                                    LOG(INFO) << "Redeem Unrecorded Entitlement"
                                              << (redeemed ? "Successful" : "Failed")
                                              << " ,epicEntitlementId : " << entitlementId;
                                });
}

}  // namespace VorlSdk

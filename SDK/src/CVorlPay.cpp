#include "src/CVorlPay.h"

#include "http/CVorlApi.h"
#include "platform/TextConv.h"
#include "service/EosPlatform.h"
#include "service/EpicLoginService.h"
#include "service/EpicPayService.h"
#include "service/EpicSdkService.h"
#include "service/RedeemEntitlementService.h"
#include "src/CVorlTrack.h"
#include "src/CVorlUser.h"
#include "src/CheckoutLock.h"
#include "src/GameAnswer.h"
#include "src/PendingOrder.h"
#include "src/PurchaseSteps.h"
#include "src/UnconsumedOrder.h"
#include "utils/Json.h"
#include "utils/Log.h"
#include "utils/Redact.h"
#include "utils/TestHooks.h"

namespace VorlSdk {

CVorlPay* CVorlPay::Instance() {
    static CVorlPay* const pay = new CVorlPay(*CVorlApi::Instance());
    return pay;
}

CVorlPay::CVorlPay(const CVorlApi& api) : api_(api), catalogue_(api) {}

void CVorlPay::QueryProducts(const GameCallback& callback) {
    if (CVorlCore::Instance()->IsProductsLoaded()) {
        AnswerGame(callback, catalogue_.CatalogueResult());
        return;
    }
    catalogue_.QueryProducts(
        [this, callback] { AnswerGame(callback, catalogue_.CatalogueResult()); },
        [callback](const HttpResp& failed) { AnswerGame(callback, failed); });
}

std::optional<ProductInfo> CVorlPay::FindProduct(const std::string& productId) const {
    return catalogue_.FindProduct(productId);
}

void CVorlPay::CallPay(const std::string& productId, const std::string& extInfo,
                       const GameCallback& callback) {
    if (!CVorlCore::Instance()->CheckInit(callback)) return;
    if (!CVorlCore::Instance()->IsLoggedIn()) {
        AnswerGame(callback, kNotLogin);
        return;
    }
    CreateOrder(productId, extInfo, callback);
}

void CVorlPay::CreateOrder(std::string productId, std::string extInfo,
                           const GameCallback& callback) {
    if (CVorlCore::Instance()->IsProductsLoaded()) {
        OrderProduct(productId, extInfo, callback);
        return;
    }
    catalogue_.QueryProducts(
        [this, productId, extInfo, callback] { OrderProduct(productId, extInfo, callback); },
        [callback](const HttpResp& failed) {
            AnswerGame(callback, failed.code, L"Query Product Failure, " + failed.msg, failed.data);
        });
}

void CVorlPay::OrderProduct(const std::string& productId, const std::string& extInfo,
                            const GameCallback& callback) {
    std::optional<ProductInfo> product = catalogue_.FindProduct(productId);
    if (!product) {
        LOG(WARNING) << "Not Found Product：" << productId;
        AnswerGame(callback, kNotFoundProduct);
        return;
    }
    const CVorlTrack::Context track = CVorlTrack::Instance()->GetContext();
    const std::string collectionInfo =
        DumpCompact(Json{{"deviceId", track.deviceId}, {"resolution", track.resolution}});
    const GameUserInfo user = CVorlCore::Instance()->GetGameUser();
    CreateOrderRequest request;
    request.productId = productId;
    request.serverId = user.serverId;
    request.gameUserId = user.gameUserId;
    request.nickName = user.nickName;
    request.collectionInfo = collectionInfo;
    request.extInfo = extInfo;
    api_.RequestCreateOrder(request, [this, product = *product, extInfo, callback](HttpResp reply) {
        if (reply.code != VorlProxy::kSuccess) {
            AnswerGame(callback, reply);
            return;
        }
        StartCheckout(reply, product, extInfo, callback);
    });
}

void CVorlPay::StartCheckout(const HttpResp& reply, const ProductInfo& product,
                             const std::string& extInfo, const GameCallback& callback) {
    // The envelope makes a 200 reply a JSON object; members of other types
    // read as their defaults and the purchase goes on.
    const Json body = ParseOrDiscarded(ToUtf8(reply.data));
    bool odd = false;
    auto order = std::make_shared<OrderInfo>(OrderFromJson(body, &odd));
    // What the reply does not decide: who is playing now, the catalogue's
    // product, the game's text, and no checkout yet.
    CVorlCore* core = CVorlCore::Instance();
    const GameUserInfo user = core->GetGameUser();
    order->userId = core->GetUserId();
    order->serverId = user.serverId;
    order->gameUserId = user.gameUserId;
    order->productId = product.productId;
    order->channelProductId = product.channelProductId;
    order->extInfo = extInfo;
    order->epicTransId.clear();
    order->epicEntitlementId.clear();
    if (odd) {
        LOG(WARNING) << "Create order reply is not shaped as expected; odd members were read "
                        "with default values";
    }
    // An order without its id could be neither reported nor found again
    // after a crash: no money moves for it.
    if (order->orderId.empty()) {
        LOG(ERROR) << "Create order reply has no orderId, the checkout is not started";
        AnswerGame(callback, kServerJsonParseError);
        return;
    }
    // An order the files could not hold whole, or a price below nothing, is
    // malformed: no money moves for it either.
    if (const std::string problem = OrderProblem(*order); !problem.empty()) {
        LOG(ERROR) << "Create order reply refused, " << problem
                   << ", orderId:" << ForLog(order->orderId) << ", the checkout is not started";
        AnswerGame(callback, kServerJsonParseError);
        return;
    }

    VORL_CRASH_POINT("order-created");
    // The order is recorded as pending, flushed, before any money moves: a
    // process that dies after the payment and before the paid order reaches
    // the store leaves it to a later login's settlement, never lost. The
    // checkout's lock is held from before that record until the outcome is
    // on the disk, so no settlement takes the order while it is open.
    PurchaseSteps::Instance().Run([this, order, product, callback] {
        std::shared_ptr<CheckoutLock> lock = CheckoutLock::Take(order->orderId);
        if (!lock || !PendingOrders::Instance().Add(*order)) {
            LOG(ERROR) << "Cant Record Order Before Checkout, orderId:" << order->orderId
                       << ", the checkout is not started";
            PayResult(PayStatus::kNotPaid, order, callback);
            return;
        }
        const bool posted = FPlatform::Post([this, order, product, callback, lock] {
            auto service = std::make_shared<EpicPayService>();
            service->pay(
                FPlatform::GetFirstLoggedInAccount(), PaymentItem{product.channelProductId},
                [this, service, order, callback, lock](std::shared_ptr<PayInfo> result) {
                    OnCheckoutEnded(order, result, service->wasCancelled(), callback, lock);
                });
            VORL_CRASH_POINT("checkout-started");
        });
        if (!posted) {
            // Exit came first: no checkout, so nothing was paid.
            PendingOrders::Instance().Remove({order->orderId});
            lock->Release();
        }
    });
}

void CVorlPay::OnCheckoutEnded(const std::shared_ptr<OrderInfo>& order,
                               const std::shared_ptr<PayInfo>& result, bool cancelled,
                               const GameCallback& callback,
                               const std::shared_ptr<CheckoutLock>& lock) {
    VORL_CRASH_POINT("checkout-ended");
    if (!result || result->entitlementId.empty()) {
        // Not paid: the pending record goes. Paid for an entitlement that
        // could not be read: it stays, so a later login's settlement gives
        // the order that entitlement. Either way the game hears it unpaid now.
        const bool paid = result != nullptr;
        PurchaseSteps::Instance().Run([order, paid, lock] {
            if (!paid) PendingOrders::Instance().Remove({order->orderId});
            lock->Release();
        });
        const CheckoutEnd end = paid ? CheckoutEnd::kPaid
                                     : (cancelled ? CheckoutEnd::kCancelled : CheckoutEnd::kFailed);
        PayResult(PayStatus::kNotPaid, order, callback, end);
        return;
    }
    order->epicTransId = result->transactionId;
    order->epicEntitlementId = result->entitlementId;
    // Stored before it is reported: a crash from here on leaves the paid
    // order to the next login's settlement. The pending record goes once
    // the report is on its way (the game's answer does not wait for that
    // write), and the checkout is open until then.
    PurchaseSteps::Instance().Run([this, order, callback, lock] {
        VORL_CRASH_POINT("paid-before-store");
        const bool stored = UnconsumedOrder::getInstance().AddOrder(order);
        VORL_CRASH_POINT("stored-before-report");
        PayResult(PayStatus::kPaid, order, callback);
        if (stored) PendingOrders::Instance().Remove({order->orderId});
        lock->Release();
    });
}

namespace {

// Whether the server confirmed the payment: a reply of code 200 whose
// "status" is the integer 1. Anything else (another code, a status of
// another value or type, a fraction) is no confirmation.
bool Confirmed(const HttpResp& reply) {
    if (reply.code != VorlProxy::kSuccess) return false;
    const Json body = ParseOrDiscarded(ToUtf8(reply.data));
    const bool integer =
        body.is_object() && body.contains("status") && body["status"].is_number_integer();
    return integer && IntegerOr<int64_t>(body, "status", 0) == 1;
}

// What vorl_call_pay_ex tells the game of a checkout that ended so, once
// the server has (or has not) confirmed it.
const char* OutcomeText(CheckoutEnd end, bool confirmed) {
    switch (end) {
        case CheckoutEnd::kPaid:
            return confirmed ? "paid" : "unconfirmed";
        case CheckoutEnd::kCancelled:
            return "cancelled";
        case CheckoutEnd::kFailed:
            break;
    }
    return "failed";
}

// On the platform's thread.
void RedeemPaidEntitlement(const std::string& entitlementId) {
    auto service = std::make_shared<RedeemEntitlementService>();
    service->redeemEntitlements(
        FPlatform::GetFirstLoggedInAccount(), entitlementId.c_str(),
        [service, entitlementId](bool redeemed) {
            if (!redeemed) {
                LOG(WARNING) << "Redeem Entitlement Failed, epicEntitlementId: " << entitlementId;
                return;
            }
            LOG(INFO) << "Redeem Entitlement Successful, epicEntitlementId: " << entitlementId;
            VORL_CRASH_POINT("redeemed-before-removal");
            PurchaseSteps::Instance().Run(
                [entitlementId] { UnconsumedOrder::getInstance().RemoveOrder(entitlementId); });
        });
}

}  // namespace

void CVorlPay::PayResult(PayStatus status, const std::shared_ptr<OrderInfo>& order,
                         const GameCallback& callback) {
    PayResult(status, order, callback,
              status == PayStatus::kPaid ? CheckoutEnd::kPaid : CheckoutEnd::kFailed);
}

void CVorlPay::PayResult(PayStatus status, const std::shared_ptr<OrderInfo>& order,
                         const GameCallback& callback, CheckoutEnd end) {
    // The access token and the account live in EOS: they are read on the
    // platform's thread, which then sends the report.
    const bool posted = FPlatform::Post([this, status, order, callback, end] {
        SendPayResult(status, order, callback, end, EpicLoginService::getAccessToken(),
                      EpicSdkService::getGameInfo()->sandboxId);
    });
    // After Exit nothing is sent any more: a stored order waits for the next login.
    if (!posted) LOG(INFO) << "Pay result not sent after Exit, orderId:" << order->orderId;
}

void CVorlPay::SendPayResult(PayStatus status, const std::shared_ptr<OrderInfo>& order,
                             const GameCallback& callback, CheckoutEnd end,
                             const std::string& accessToken, const std::string& sandboxId) {
    const bool paid = status == PayStatus::kPaid;
    PayResultRequest request;
    request.orderId = order->orderId;
    request.extVerifyInfo = DumpCompact(Json{{"epicAccessToken", accessToken},
                                             {"epicEntitlementId", order->epicEntitlementId},
                                             {"epicSandboxId", sandboxId}});
    if (paid) request.payAmountMicros = std::to_string(order->defaultAmountMicro);
    request.serverId = order->serverId;
    request.gameUserId = order->gameUserId;
    request.status = status;
    request.trxId = order->epicTransId;
    request.channelProductId = order->channelProductId;
    api_.RequestPayResult(request, [order, callback, paid, end,
                                    entitlementId = order->epicEntitlementId](HttpResp reply) {
        const bool confirmed = Confirmed(reply);
        Json result = {{"amount", order->defaultAmountMicro}, {"currency", order->defaultCurrency},
                       {"extInfo", order->extInfo},           {"orderId", order->orderId},
                       {"productId", order->productId},       {"quantity", 1},
                       {"status", confirmed ? 1 : 0}};
        const std::string data = DumpCompact(result);
        if (callback) {
            if (callback.WantsOutcome()) result["outcome"] = OutcomeText(end, paid && confirmed);
            AnswerGame(callback, reply.code, reply.msg, Utf8ToWide(DumpCompact(result)));
            LOG(INFO) << "Notify Pay Result Callback , Data:" << ForLog(data);
        } else if (paid && confirmed) {
            CVorlUser::OnBackgroundPurchase(
                {BackgroundPurchase::Kind::kSettled, ToUtf8(reply.msg), data, {}});
        }
        VORL_CRASH_POINT("reported-before-redeem");
        if (paid && confirmed) {
            FPlatform::Post([entitlementId] { RedeemPaidEntitlement(entitlementId); });
        }
    });
}

}  // namespace VorlSdk

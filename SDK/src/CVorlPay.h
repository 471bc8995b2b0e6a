// Payment: the product catalogue's entry for the game (ProductCatalogue
// holds it) and purchases: the server order, the Epic checkout, the stored
// paid order and the payment report that fulfils it.
//
// A purchase answers the game exactly once. Its steps run on the threads
// their results arrive on (an HTTP worker after a server reply, the event
// pump after an EOS completion); every EOS call runs on the platform's
// thread (FPlatform::Post). The order is recorded as pending before the
// checkout starts, and the paid order is written to the store before it is
// reported, both on the purchase steps' thread, so a crash at any moment after
// the payment leaves it to a later login's settlement.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/CVorlApi.h"
#include "http/HttpTypes.h"
#include "src/CVorlCore.h"
#include "src/OrderInfo.h"
#include "src/ProductCatalogue.h"

namespace VorlSdk {

class CheckoutLock;
struct PayInfo;

// How a checkout ended, as a game that asks is told ("outcome" in the
// payment result's data, vorl_call_pay_ex).
enum class CheckoutEnd {
    kPaid,       // the store took the money
    kCancelled,  // the player closed the store
    kFailed,     // refused, failed or never started: nothing was paid
};

class CVorlPay {
public:
    // The process's payment object, requesting through the process's API table.
    static CVorlPay* Instance();

    // A payment object requesting through `api` (tests).
    explicit CVorlPay(const CVorlApi& api);

    // Answers the catalogue through `callback` exactly once: at once from
    // memory when loaded, otherwise after a products request, on a worker
    // thread (the failed reply's code, msg and data when it fails).
    void QueryProducts(const GameCallback& callback);

    // The loaded entry of a product, if any.
    std::optional<ProductInfo> FindProduct(const std::string& productId) const;

    // The pay entry behind CallPay: -401 before Init, -405 before an account
    // login (a null callback hears nothing), otherwise CreateOrder.
    void CallPay(const std::string& productId, const std::string& extInfo,
                 const GameCallback& callback);

    // One purchase up to the checkout: the catalogue (fetched if needed),
    // the product, the server order, the Epic checkout of its offer; then
    // the paid order is stored and reported through PayResult. Failures
    // before the checkout answer the game themselves.
    void CreateOrder(std::string productId, std::string extInfo, const GameCallback& callback);

    // Reports a checkout's outcome to the server, answers
    // `callback` (null: nobody) once with the server's code and message and
    // the result data, and, when both the checkout and the server confirm
    // (code 200 and the integer status 1; the data's "status" is 1 then, 0
    // otherwise), redeems the entitlement and removes the order from the
    // store. When the report itself fails the game still hears once, with
    // status 0, and a stored order stays for the next login. The access
    // token is read on the platform's thread at the game's next pump.
    // A callback that wants the outcome (GameCallback::WantsOutcome) finds
    // "outcome" in the data: "paid" (confirmed), "unconfirmed" (paid at the
    // store, not confirmed), "cancelled" or "failed", from `end`.
    void PayResult(PayStatus status, const std::shared_ptr<OrderInfo>& order,
                   const GameCallback& callback, CheckoutEnd end);
    // The same with the end the status says: paid, or else failed.
    void PayResult(PayStatus status, const std::shared_ptr<OrderInfo>& order,
                   const GameCallback& callback);

private:
    // The order step of a purchase, once the catalogue is loaded.
    void OrderProduct(const std::string& productId, const std::string& extInfo,
                      const GameCallback& callback);
    // The create-order reply: the order record, recorded as pending, then
    // the checkout.
    void StartCheckout(const HttpResp& reply, const ProductInfo& product,
                       const std::string& extInfo, const GameCallback& callback);
    // The checkout's outcome: a paid order goes to the store, then is
    // reported; the checkout's lock goes once the outcome is on the disk.
    void OnCheckoutEnded(const std::shared_ptr<OrderInfo>& order,
                         const std::shared_ptr<PayInfo>& result, bool cancelled,
                         const GameCallback& callback, const std::shared_ptr<CheckoutLock>& lock);
    // The report itself, with what PayResult read from EOS.
    void SendPayResult(PayStatus status, const std::shared_ptr<OrderInfo>& order,
                       const GameCallback& callback, CheckoutEnd end,
                       const std::string& accessToken, const std::string& sandboxId);

    const CVorlApi& api_;
    ProductCatalogue catalogue_;
};

}  // namespace VorlSdk

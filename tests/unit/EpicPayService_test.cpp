#include "service/EpicPayService.h"

#include <gtest/gtest.h>

#include <thread>

#include "EosTestSupport.h"
#include "EosWorldBuilder.h"

namespace VorlSdk {
namespace {

using test::EosTest;
using test::kAccountA;
using test::Outcomes;

const std::string kWorld = test::EosWorldBuilder()
                               .Account("code-a", kAccountA)
                               .Offer("offer-ok", "success")
                               .Item("item-1", "gems-100")
                               .Offer("offer-cancel", "cancel")
                               .Offer("offer-error", "error")
                               .Offer("offer-none", "noEntitlement");

using PayResults = Outcomes<std::shared_ptr<PayInfo>>;

class EpicPayServiceTest : public EosTest {
protected:
    void SetUp() override {
        EosTest::SetUp();
        StartEos(kWorld);
        account_ = LoginAs("code-a");
        ASSERT_NE(account_, nullptr);
    }

    // Starts the checkout on the test's thread, the platform's thread, where
    // the SDK's queued work starts it.
    void PayOnPlatformThread(const std::shared_ptr<EpicPayService>& service,
                             const std::string& offerId,
                             const EpicPayService::PayCallback& callback) {
        service->pay(account_, PaymentItem{offerId}, callback);
    }

    EOS_EpicAccountId account_ = nullptr;
};

TEST_F(EpicPayServiceTest, CompletedPurchaseDeliversTransactionAndFirstEntitlement) {
    auto service = std::make_shared<EpicPayService>();
    PayResults results;
    bool payingWhenDelivered = true;
    PayOnPlatformThread(service, "offer-ok", [&](std::shared_ptr<PayInfo> info) {
        payingWhenDelivered = EpicPayService::isCheckoutOutstanding();
        results.Callback()(std::move(info));
    });
    EXPECT_TRUE(EpicPayService::isCheckoutOutstanding());
    ASSERT_TRUE(PumpUntil([&] { return results.Count() == 1; }));
    auto info = results.At(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(results.ThreadOf(0), std::this_thread::get_id());
    EXPECT_FALSE(payingWhenDelivered);

    Json world = Json::parse(EosSim::WorldJson());
    ASSERT_EQ(world["transactions"].size(), 1u);
    ASSERT_EQ(world["accounts"][0]["entitlements"].size(), 1u);
    const std::string transactionId = world["transactions"][0]["transactionId"];
    const std::string entitlementId = world["accounts"][0]["entitlements"][0]["entitlementId"];
    EXPECT_EQ(info->transactionId, transactionId);
    EXPECT_EQ(info->entitlementId, entitlementId);
    EXPECT_EQ(world["accounts"][0]["entitlements"][0]["redeemed"], false);

    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] 支付下单中, productId: offer-ok"));
    EXPECT_TRUE(log_.Has(el::Level::Info, "[EOS SDK] 支付回调: TransactionId: " + transactionId));
    EXPECT_TRUE(log_.Has(el::Level::Info, "[EOS SDK] 支付成功: TransactionId: " + transactionId));
    EXPECT_TRUE(log_.Has(el::Level::Info, "[EOS SDK] 获取 Entitlement : " + entitlementId));
    EXPECT_EQ(EosSim::OutstandingCopies(), 0u);
}

struct FailedCheckoutCase {
    const char* name;
    std::string offerId;
    std::string line;
};

// Cases print as their names, keeping test names readable.
void PrintTo(const FailedCheckoutCase& c, std::ostream* os) { *os << c.name; }

class FailedCheckoutTest : public EpicPayServiceTest,
                           public ::testing::WithParamInterface<FailedCheckoutCase> {};

// Every failure after a started checkout is delivered exactly once, as null.
TEST_P(FailedCheckoutTest, DeliversNullOnceInsideTheTick) {
    auto service = std::make_shared<EpicPayService>();
    PayResults results;
    PayOnPlatformThread(service, GetParam().offerId, results.Callback());
    ASSERT_TRUE(PumpUntil([&] { return results.Count() == 1; }));
    EXPECT_EQ(results.At(0), nullptr);
    EXPECT_TRUE(log_.Has(el::Level::Info, GetParam().line));
    EXPECT_FALSE(EpicPayService::isCheckoutOutstanding());
    PumpFewTimes();
    EXPECT_EQ(results.Count(), 1u);
    EXPECT_EQ(EosSim::OutstandingCopies(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EpicPayService, FailedCheckoutTest,
    ::testing::Values(FailedCheckoutCase{"PlayerClosesTheStore", "offer-cancel",
                                         "[EOS SDK] 支付失败: resultCode: EOS_Canceled"},
                      FailedCheckoutCase{
                          "StoreFailsToLoad", "offer-error",
                          "[EOS SDK] 支付失败: resultCode: EOS_Ecom_CheckoutLoadError"},
                      FailedCheckoutCase{"UnknownOffer", "offer-missing",
                                         "[EOS SDK] 支付失败: resultCode: EOS_NotFound"},
                      FailedCheckoutCase{"TransactionWithoutEntitlement", "offer-none",
                                         "[EOS SDK] 获取 Entitlement 失败"}),
    test::CaseName());

// Paid, but the transaction cannot be read: the payment is still reported as
// one, with its transaction id and no entitlement.
TEST_F(EpicPayServiceTest, APaidCheckoutWhoseTransactionCannotBeReadDeliversNoEntitlement) {
    Json world = Json::parse(EosSim::WorldJson());
    world["failures"]["copyTransaction"] = true;
    ASSERT_TRUE(EosSim::LoadWorld(world.dump()));
    auto service = std::make_shared<EpicPayService>();
    PayResults results;
    PayOnPlatformThread(service, "offer-ok", results.Callback());
    ASSERT_TRUE(PumpUntil([&] { return results.Count() == 1; }));
    ASSERT_NE(results.At(0), nullptr);
    EXPECT_EQ(results.At(0)->entitlementId, "");
    EXPECT_EQ(results.At(0)->transactionId.size(), 32u);
    EXPECT_TRUE(
        log_.Has(el::Level::Info, "[EOS SDK] 获取 Transaction 失败: resultCode: EOS_NotFound"));
    EXPECT_FALSE(EpicPayService::isCheckoutOutstanding());
    EXPECT_EQ(EosSim::OutstandingCopies(), 0u);
}

TEST_F(EpicPayServiceTest, SecondPurchaseWhileOneIsOutstandingGetsNullAtOnce) {
    auto first = std::make_shared<EpicPayService>();
    auto second = std::make_shared<EpicPayService>();
    PayResults firstResults;
    PayResults secondResults;
    PayOnPlatformThread(first, "offer-ok", firstResults.Callback());
    second->pay(account_, PaymentItem{"offer-ok"}, secondResults.Callback());
    ASSERT_EQ(secondResults.Count(), 1u);
    EXPECT_EQ(secondResults.At(0), nullptr);
    EXPECT_EQ(secondResults.ThreadOf(0), std::this_thread::get_id());
    EXPECT_TRUE(log_.Has(el::Level::Info, "Is Paying"));
    EXPECT_TRUE(EpicPayService::isCheckoutOutstanding());

    ASSERT_TRUE(PumpUntil([&] { return firstResults.Count() == 1; }));
    EXPECT_NE(firstResults.At(0), nullptr);
    EXPECT_EQ(secondResults.Count(), 1u);
    // Only the first purchase reached the store.
    EXPECT_EQ(Json::parse(EosSim::WorldJson())["transactions"].size(), 1u);
}

struct RefusedPurchaseCase {
    const char* name;
    std::string offerId;
    bool withAccount;
    bool withPlatform;
    std::string line;
};

// Cases print as their names, keeping test names readable.
void PrintTo(const RefusedPurchaseCase& c, std::ostream* os) { *os << c.name; }

class RefusedPurchaseTest : public EpicPayServiceTest,
                            public ::testing::WithParamInterface<RefusedPurchaseCase> {};

TEST_P(RefusedPurchaseTest, GetsNullAtOnceAndLeavesNothingOutstanding) {
    if (!GetParam().withPlatform) EpicSdkService::shutdown();
    auto service = std::make_shared<EpicPayService>();
    PayResults results;
    service->pay(GetParam().withAccount ? account_ : nullptr, PaymentItem{GetParam().offerId},
                 results.Callback());
    ASSERT_EQ(results.Count(), 1u);
    EXPECT_EQ(results.At(0), nullptr);
    EXPECT_EQ(results.ThreadOf(0), std::this_thread::get_id());
    EXPECT_TRUE(log_.Has(el::Level::Info, GetParam().line));
    EXPECT_FALSE(EpicPayService::isCheckoutOutstanding());
    EXPECT_EQ(EosSim::PendingCompletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EpicPayService, RefusedPurchaseTest,
    ::testing::Values(
        RefusedPurchaseCase{"EmptyOfferId", "", true, true, "支付失败, Item.offerId 为空"},
        RefusedPurchaseCase{"NoAccount", "offer-ok", false, true, "支付失败, accountId 为空"},
        RefusedPurchaseCase{"NoPlatform", "offer-ok", true, false, "EOS SDK 未初始化或初始化失败"}),
    test::CaseName());

TEST_F(EpicPayServiceTest, EmptyCallbackStartsNothing) {
    auto service = std::make_shared<EpicPayService>();
    service->pay(account_, PaymentItem{"offer-ok"}, EpicPayService::PayCallback());
    EXPECT_FALSE(EpicPayService::isCheckoutOutstanding());
    EXPECT_EQ(EosSim::PendingCompletions(), 0u);
}

}  // namespace
}  // namespace VorlSdk

// A purchase killed at each of its steps, as a crash or a power cut would end
// the game: the next start settles every paid purchase exactly once. None is
// lost, none is granted twice; the sandbox counts the fulfilments.
#include <gtest/gtest.h>

#include <csignal>

#include "GameRun.h"

namespace VorlE2e {
namespace {

struct CrashCase {
    const char* name;
    const char* point;                 // where the first process dies (VORL_TEST_CRASH_AT)
    bool paid;                         // whether the money had moved by then
    bool answered;                     // whether the game had heard the outcome
    std::vector<std::string> settled;  // what the second process waits for
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

// Pending orders are matched to the entitlements of their offer; this
// store's offers grant entitlements named after them.
VorlSdk::test::EosWorldBuilder CrashWorld() {
    return VorlSdk::test::EosWorldBuilder().Account(kExchangeCode, kAccountId).Offer("offer-60");
}

std::vector<std::string> StoreEmptied(const GameEnvironment& env) {
    return {"wait-content", OrderStore(env).string(), "{}", "30000"};
}

class PurchaseCrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(PurchaseCrashTest, TheNextStartSettlesEveryPaidPurchaseExactlyOnce) {
    const CrashCase& c = GetParam();
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    WriteEosWorld(env, CrashWorld());

    env.Set("VORL_TEST_CRASH_AT", c.point);
    const GameRun first = RunGame(
        env,
        Concat({InitAndLogin(), {"pay", "gems_60", "crash", "wait", "3", "30000", "pump", "5000"}}),
        {}, 128 + SIGKILL);
    ASSERT_EQ(first.callbacks.size(), c.answered ? 3u : 2u);
    const Json owned = EosWorld(env)["accounts"][0]["entitlements"];
    ASSERT_EQ(owned.size(), c.paid ? 1u : 0u) << owned.dump();

    env.Set("VORL_TEST_CRASH_AT", std::nullopt);
    std::vector<std::string> settled = c.settled;
    if (settled.empty()) settled = StoreEmptied(env);
    const GameRun next = RunGame(env, Concat({InitAndLogin(), settled, {"pump", "300", "exit"}}));
    EXPECT_EQ(next.callbacks.size(), 2u);  // Init and Login: a settlement tells nobody

    const Json orders = sandbox.Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["fulfilments"], c.paid ? 1 : 0) << orders.dump();
    const Json entitlements = EosWorld(env)["accounts"][0]["entitlements"];
    ASSERT_EQ(entitlements.size(), c.paid ? 1u : 0u);
    if (c.paid) {
        EXPECT_EQ(entitlements[0]["redeemed"], true);
        EXPECT_EQ(orders[0]["epicEntitlementId"], entitlements[0]["entitlementId"]);
    }
    // Every report that fulfilled named that one entitlement; a repeated
    // report is answered alike and fulfils nothing more.
    for (const Json& report : orders[0]["payReports"]) {
        if (report["answeredStatus"] == 1) {
            EXPECT_EQ(report["epicEntitlementId"], entitlements[0]["entitlementId"]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    GamePurchase, PurchaseCrashTest,
    ::testing::Values(
        CrashCase{"AfterTheOrderIsCreated", "order-created", false, false, {"pump", "1500"}},
        CrashCase{"DuringTheCheckout", "checkout-started", false, false, {"pump", "1500"}},
        CrashCase{"AfterTheCheckoutBeforeItsOutcomeIsHandled", "checkout-ended", true, false, {}},
        CrashCase{"AfterTheCheckoutBeforeTheStoreWrite", "paid-before-store", true, false, {}},
        CrashCase{"AfterTheStoreWriteBeforeThePayResult", "stored-before-report", true, false, {}},
        CrashCase{"AfterThePayResultBeforeTheRedeem", "reported-before-redeem", true, true, {}},
        CrashCase{"AfterTheRedeemBeforeTheRemoval",
                  "redeemed-before-removal",
                  true,
                  true,
                  {"pump", "1500"}}),
    [](const ::testing::TestParamInfo<CrashCase>& param) { return param.param.name; });

}  // namespace
}  // namespace VorlE2e

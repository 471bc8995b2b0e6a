#include "service/RedeemEntitlementService.h"

#include <gtest/gtest.h>

#include <thread>

#include "EosTestSupport.h"
#include "EosWorldBuilder.h"
#include "service/QueryEntitlementsService.h"

namespace VorlSdk {
namespace {

using test::EosTest;
using test::kAccountA;
using test::Outcomes;

const std::string kWorld = test::EosWorldBuilder()
                               .Account("code-a", kAccountA)
                               .Entitlement("ent-1", "gems-100", {{"catalogItemId", "item-1"}})
                               .Entitlement("ent-2", "gems-100", {{"catalogItemId", "item-1"}});

class RedeemEntitlementServiceTest : public EosTest {
protected:
    // Redeems on the platform's thread, as the SDK's queued work does; the
    // answer arrives inside the tick.
    bool RedeemOnPlatformThread(EOS_EpicAccountId account, const std::string& entitlementId) {
        auto service = std::make_shared<RedeemEntitlementService>();
        Outcomes<bool> results;
        service->redeemEntitlements(account, entitlementId.c_str(), results.Callback());
        EXPECT_EQ(results.Count(), 0u);
        EXPECT_TRUE(PumpUntil([&] { return results.Count() == 1; }));
        EXPECT_EQ(results.ThreadOf(0), std::this_thread::get_id());
        return results.Count() == 1 && results.At(0);
    }

    bool RedeemedInWorld(size_t index) {
        return Json::parse(EosSim::WorldJson())["accounts"][0]["entitlements"][index]["redeemed"];
    }
};

TEST_F(RedeemEntitlementServiceTest, RedeemsExactlyTheGivenEntitlement) {
    StartEos(kWorld);
    EXPECT_TRUE(RedeemOnPlatformThread(LoginAs("code-a"), "ent-2"));
    EXPECT_TRUE(
        log_.Has(el::Level::Info, "[EOS SDK] 消耗商品结果: RESULT: EOS_Success, 消耗数量: 1"));
    EXPECT_FALSE(RedeemedInWorld(0));
    EXPECT_TRUE(RedeemedInWorld(1));
}

struct RefusedRedeemCase {
    const char* name;
    std::string entitlementId;
    bool redeemFails;
    std::string line;
};

// Cases print as their names, keeping test names readable.
void PrintTo(const RefusedRedeemCase& c, std::ostream* os) { *os << c.name; }

class RefusedRedeemTest : public RedeemEntitlementServiceTest,
                          public ::testing::WithParamInterface<RefusedRedeemCase> {};

TEST_P(RefusedRedeemTest, AnswersFalseWithTheResultAndACountOfZero) {
    Json world = Json::parse(kWorld);
    world["failures"]["redeem"] = GetParam().redeemFails;
    StartEos(world.dump());
    EXPECT_FALSE(RedeemOnPlatformThread(LoginAs("code-a"), GetParam().entitlementId));
    EXPECT_TRUE(log_.Has(el::Level::Info, GetParam().line));
    EXPECT_FALSE(RedeemedInWorld(0));
    EXPECT_FALSE(RedeemedInWorld(1));
}

INSTANTIATE_TEST_SUITE_P(
    RedeemEntitlementService, RefusedRedeemTest,
    ::testing::Values(RefusedRedeemCase{"EosRefuses", "ent-1", true,
                                        "[EOS SDK] 消耗商品结果: RESULT: EOS_InvalidRequest, "
                                        "消耗数量: 0"},
                      RefusedRedeemCase{
                          "UnknownEntitlement", "ent-missing", false,
                          "[EOS SDK] 消耗商品结果: RESULT: EOS_NotFound, 消耗数量: 0"}),
    test::CaseName());

TEST_F(RedeemEntitlementServiceTest, NullAccountOrNoPlatformAnswersFalseAtOnce) {
    StartEos(kWorld);
    EOS_EpicAccountId account = LoginAs("code-a");
    ASSERT_NE(account, nullptr);
    RedeemEntitlementService service;
    Outcomes<bool> results;
    service.redeemEntitlements(nullptr, "ent-1", results.Callback());
    ASSERT_EQ(results.Count(), 1u);
    EXPECT_FALSE(results.At(0));

    EpicSdkService::shutdown();
    service.redeemEntitlements(account, "ent-1", results.Callback());
    ASSERT_EQ(results.Count(), 2u);
    EXPECT_FALSE(results.At(1));
    EXPECT_EQ(results.ThreadOf(1), std::this_thread::get_id());
}

TEST_F(RedeemEntitlementServiceTest, RedeemedEntitlementsDropOutOfTheNextQuery) {
    StartEos(kWorld);
    EOS_EpicAccountId account = LoginAs("code-a");
    ASSERT_TRUE(RedeemOnPlatformThread(account, "ent-1"));
    QueryEntitlementsService query;
    Outcomes<std::shared_ptr<EntitlementList>> lists;
    query.queryEntitlements(account, lists.Callback());
    ASSERT_TRUE(PumpUntil([&] { return lists.Count() == 1; }));
    ASSERT_NE(lists.At(0), nullptr);
    ASSERT_EQ(lists.At(0)->size(), 1u);
    EXPECT_EQ(lists.At(0)->at(0).entitlementId, "ent-2");
}

}  // namespace
}  // namespace VorlSdk

#include "service/QueryEntitlementsService.h"

#include <gtest/gtest.h>

#include <thread>

#include "EosTestSupport.h"
#include "EosWorldBuilder.h"

namespace VorlSdk {
namespace {

using test::EosTest;
using test::kAccountA;
using test::kAccountB;
using test::Outcomes;

const std::string kWorld =
    test::EosWorldBuilder()
        .Account("code-a", kAccountA)
        .Entitlement("ent-fresh", "gems-100", {{"catalogItemId", "item-1"}})
        .Entitlement("ent-stale", "gems-500", {{"catalogItemId", "item-2"}, {"stale", true}})
        .Entitlement("ent-invalid", "gems-900", {{"catalogItemId", "item-3"}, {"invalid", true}})
        .Entitlement("ent-used", "gems-100", {{"catalogItemId", "item-1"}, {"redeemed", true}})
        .Account("code-b", kAccountB);

using QueryResults = Outcomes<std::shared_ptr<EntitlementList>>;

class QueryEntitlementsServiceTest : public EosTest {
protected:
    // Starts the query on the platform's thread, as the settlement's queued work does.
    std::shared_ptr<EntitlementList> QueryOnPlatformThread(EOS_EpicAccountId account) {
        auto service = std::make_shared<QueryEntitlementsService>();
        QueryResults results;
        service->queryEntitlements(account, results.Callback());
        EXPECT_EQ(results.Count(), 0u);
        EXPECT_TRUE(PumpUntil([&] { return results.Count() == 1; }));
        EXPECT_EQ(results.ThreadOf(0), std::this_thread::get_id());
        PumpFewTimes();
        EXPECT_EQ(results.Count(), 1u);
        return results.At(0);
    }
};

TEST_F(QueryEntitlementsServiceTest, ListsUnredeemedEntitlementsIncludingStaleOnes) {
    StartEos(kWorld);
    auto list = QueryOnPlatformThread(LoginAs("code-a"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].entitlementId, "ent-fresh");
    EXPECT_EQ((*list)[0].entitlementName, "gems-100");
    EXPECT_FALSE((*list)[0].redeemed);
    EXPECT_EQ((*list)[1].entitlementId, "ent-stale");
    EXPECT_EQ((*list)[1].entitlementName, "gems-500");

    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Querying Entitlements"));
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Querying Entitlements Complete Callback"));
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] NumEntitlements: 3"));
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Entitlement[0] : gems-100 : ent-fresh : 0"));
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Entitlement[1] : gems-500 : ent-stale : 0"));
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Entitlement[2] invalid : EOS_NotFound"));
    EXPECT_EQ(EosSim::OutstandingCopies(), 0u);
}

TEST_F(QueryEntitlementsServiceTest, AccountWithoutEntitlementsGetsAnEmptyList) {
    StartEos(kWorld);
    auto list = QueryOnPlatformThread(LoginAs("code-b"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] NumEntitlements: 0"));
}

TEST_F(QueryEntitlementsServiceTest, EosErrorDeliversNull) {
    Json world = Json::parse(kWorld);
    world["failures"]["queryEntitlements"] = true;
    StartEos(world.dump());
    EXPECT_EQ(QueryOnPlatformThread(LoginAs("code-a")), nullptr);
    EXPECT_TRUE(
        log_.Has(el::Level::Error, "[EOS SDK] Query entitlement error: EOS_ServiceFailure"));
}

TEST_F(QueryEntitlementsServiceTest, NullAccountGetsNullBeforeTheCallReturns) {
    StartEos(kWorld);
    QueryEntitlementsService service;
    QueryResults results;
    service.queryEntitlements(nullptr, results.Callback());
    ASSERT_EQ(results.Count(), 1u);
    EXPECT_EQ(results.At(0), nullptr);
    EXPECT_EQ(EosSim::PendingCompletions(), 0u);
}

TEST_F(QueryEntitlementsServiceTest, WithoutPlatformGetsNullAtOnce) {
    StartEos(kWorld);
    EOS_EpicAccountId account = LoginAs("code-a");
    ASSERT_NE(account, nullptr);
    EpicSdkService::shutdown();
    QueryEntitlementsService service;
    QueryResults results;
    service.queryEntitlements(account, results.Callback());
    ASSERT_EQ(results.Count(), 1u);
    EXPECT_EQ(results.At(0), nullptr);
    EXPECT_TRUE(log_.Has(el::Level::Debug,
                         "[EOS SDK] Can't Query Entitlements - Platform Not Initialized"));
}

TEST_F(QueryEntitlementsServiceTest, EmptyCallbackStartsNothing) {
    StartEos(kWorld);
    EOS_EpicAccountId account = LoginAs("code-a");
    QueryEntitlementsService service;
    service.queryEntitlements(account, QueryEntitlementsService::QueryCallback());
    EXPECT_EQ(EosSim::PendingCompletions(), 0u);
    EXPECT_FALSE(log_.Has(el::Level::Debug, "[EOS SDK] Querying Entitlements"));
}

}  // namespace
}  // namespace VorlSdk

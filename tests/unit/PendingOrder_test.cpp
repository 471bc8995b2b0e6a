#include "src/PendingOrder.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

OrderInfo Order(const std::string& orderId, const std::string& offerId = "offer-60") {
    OrderInfo order;
    order.userId = "100001";
    order.productId = "gems_60";
    order.channelProductId = offerId;
    order.orderId = orderId;
    order.defaultAmountMicro = 990000;
    order.extInfo = "ext";
    return order;
}

std::vector<std::string> IdsOf(const std::vector<OrderInfo>& orders) {
    std::vector<std::string> ids;
    for (const OrderInfo& order : orders)
        ids.push_back(order.orderId);
    return ids;
}

class PendingOrderTest : public test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        CVorlCore::Instance()->SetAccount("token", "100001");
    }
    fs::path File() const { return DataFolder() / "app-1" / "100001" / "PendingOrder"; }
    const PendingOrders& pending_ = PendingOrders::Instance();
};

TEST_F(PendingOrderTest, OrdersAreKeptByIdBesideTheStoreAndListedOldestFirst) {
    for (const char* id : {"o-3", "o-1", "o-2"}) {
        ASSERT_TRUE(pending_.Add(Order(id)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(IdsOf(pending_.List()), (std::vector<std::string>{"o-3", "o-1", "o-2"}));
    const Json file = Json::parse(*ReadFile(File()));
    ASSERT_EQ(file.size(), 3u);
    Json entry = file["o-1"];
    EXPECT_TRUE(entry["recordedAt"].is_number_integer());
    entry.erase("recordedAt");
    EXPECT_EQ(entry, OrderToJson(Order("o-1")));

    pending_.Remove({"o-1", "o-missing"});
    EXPECT_EQ(IdsOf(pending_.List()), (std::vector<std::string>{"o-3", "o-2"}));
    const OrderInfo back = pending_.List().at(0);
    EXPECT_EQ(back.channelProductId, "offer-60");
    EXPECT_EQ(back.defaultAmountMicro, 990000);
    EXPECT_EQ(back.epicEntitlementId, "");
}

// Only crashes and refused checkouts leave orders behind; past the bound
// the oldest goes.
TEST_F(PendingOrderTest, PastTheBoundTheOldestIsDropped) {
    SetupLogging(false);
    for (size_t i = 0; i < PendingOrders::kMaxOrders + 2; ++i) {
        ASSERT_TRUE(pending_.Add(Order("o-" + std::to_string(100 + i))));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<OrderInfo> kept = pending_.List();
    ASSERT_EQ(kept.size(), PendingOrders::kMaxOrders);
    EXPECT_EQ(kept.front().orderId, "o-102");
    EXPECT_EQ(kept.back().orderId, "o-" + std::to_string(100 + PendingOrders::kMaxOrders + 1));
}

TEST_F(PendingOrderTest, AnOrderWithoutIdOrAFileThatCannotBeReadRecordsNothing) {
    EXPECT_FALSE(pending_.Add(Order("")));
    EXPECT_FALSE(fs::exists(File()));
    fs::create_directories(File() / "inside");  // exists, but cannot be read
    EXPECT_FALSE(pending_.Add(Order("o-1")));
    EXPECT_TRUE(pending_.List().empty());
    EXPECT_TRUE(fs::is_directory(File() / "inside"));
    for (const char* damaged : {"[1]", "{\"o-1\":", ""}) {
        fs::remove_all(File());
        WriteFile(File(), damaged);
        EXPECT_TRUE(pending_.List().empty()) << damaged;
        ASSERT_TRUE(pending_.Add(Order("o-1"))) << damaged;
        EXPECT_EQ(IdsOf(pending_.List()), std::vector<std::string>{"o-1"}) << damaged;
    }
}

TEST(GrantedByOffer, TheItemOrTheNameIsTheOffer) {
    EXPECT_TRUE(GrantedByOffer("offer-60", "offer-60", ""));
    EXPECT_TRUE(GrantedByOffer("offer-60", "gems", "offer-60"));
    EXPECT_FALSE(GrantedByOffer("offer-60", "gems", "item-1"));
    EXPECT_FALSE(GrantedByOffer("", "", ""));
}

}  // namespace
}  // namespace VorlSdk

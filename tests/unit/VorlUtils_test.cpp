#include "utils/VorlUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "platform/Platform.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class ClientIdTest : public test::DataFolderTest {
protected:
    void TearDown() override {
        Platform::testing::SetMachineGuidSource("");
        DataFolderTest::TearDown();
    }
    void UseMachineGuid(const std::string& contents) {
        WriteFile(home_.path() / "machine-id", contents);
        Platform::testing::SetMachineGuidSource((home_.path() / "machine-id").string());
    }
    void UseMissingMachineGuid() {
        Platform::testing::SetMachineGuidSource((home_.path() / "absent").string());
    }
    std::string StoredClientId() {
        auto text = ReadFile(DataFolder() / "SharedConf");
        return text ? Json::parse(*text)["ClientId"].get<std::string>() : "<no file>";
    }
};

TEST_F(ClientIdTest, FirstCallUsesTheMachineGuidWithoutDashesAndStoresIt) {
    UseMachineGuid("1A2B3C4D-0000-1111-2222-abcdefABCDEF\n");
    EXPECT_EQ(VorlUtils::GetClientId(), "1A2B3C4D000011112222abcdefABCDEF");
    EXPECT_EQ(*ReadFile(DataFolder() / "SharedConf"),
              R"({"ClientId":"1A2B3C4D000011112222abcdefABCDEF"})");
}

TEST_F(ClientIdTest, StoredIdIsReturnedUnchangedWithoutTouchingTheMachineGuid) {
    WriteFile(DataFolder() / "SharedConf", R"({"ClientId":"stored-id","Other":1})");
    UseMissingMachineGuid();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(VorlUtils::GetClientId(), "stored-id");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Failed to read machine id"), std::string::npos);
    EXPECT_EQ(*ReadFile(DataFolder() / "SharedConf"), R"({"ClientId":"stored-id","Other":1})");
}

TEST_F(ClientIdTest, WithoutMachineGuidARandomUuidIsUsed) {
    UseMissingMachineGuid();
    ::testing::internal::CaptureStdout();
    const std::string id = VorlUtils::GetClientId();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to read machine id"), std::string::npos);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(StoredClientId(), id);
    // Stored: the next call returns it again.
    EXPECT_EQ(VorlUtils::GetClientId(), id);
}

TEST_F(ClientIdTest, NonTextOrDamagedStoredIdIsMadeAgain) {
    UseMachineGuid("abcdef0123456789abcdef0123456789");
    for (const char* damaged : {R"({"ClientId":42})", "[]", "not json", R"({"ClientId":""})"}) {
        WriteFile(DataFolder() / "SharedConf", damaged);
        EXPECT_EQ(VorlUtils::GetClientId(), "abcdef0123456789abcdef0123456789") << damaged;
        EXPECT_EQ(StoredClientId(), "abcdef0123456789abcdef0123456789") << damaged;
    }
}

TEST_F(ClientIdTest, ConcurrentFirstCallsAgreeOnOneId) {
    UseMissingMachineGuid();
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&ids, i] { ids[i] = VorlUtils::GetClientId(); });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(StoredClientId(), ids[0]);
}

}  // namespace
}  // namespace VorlSdk

#include "service/EosPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EosTestSupport.h"
#include "EosWorldBuilder.h"

namespace VorlSdk {
namespace {

using test::EosTest;
using test::kAccountA;

class FPlatformTest : public EosTest {
protected:
    void SetUp() override {
        EosTest::SetUp();
        StartEos(test::EosWorldBuilder().Account("code-a", kAccountA));
        platform_ = FPlatform::GetPlatformHandle();
        ASSERT_NE(platform_, nullptr);
    }

    // Starts a login whose completion runs `inTick` inside the next tick.
    void LoginThen(std::function<void()> inTick) {
        service_ = std::make_shared<EpicLoginService>();
        service_->login("code-a",
                        [inTick = std::move(inTick)](std::shared_ptr<LoginInfo>) { inTick(); });
    }

    EOS_HPlatform platform_ = nullptr;
    std::shared_ptr<EpicLoginService> service_;
};

// Exit on another thread while a tick runs a completion: the platform is
// released only after the tick, and no later tick touches it.
TEST_F(FPlatformTest, ReleaseWaitsForTheRunningTick) {
    std::atomic<bool> shutdownReturned{false};
    std::thread exiter;
    bool liveThroughoutTheTick = false;
    LoginThen([&] {
        exiter = std::thread([&] {
            EpicSdkService::shutdown();
            shutdownReturned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        liveThroughoutTheTick =
            !shutdownReturned && EOS_Platform_GetAuthInterface(platform_) != nullptr;
    });
    FPlatform::Update();
    ASSERT_TRUE(exiter.joinable());
    exiter.join();
    EXPECT_TRUE(liveThroughoutTheTick);
    EXPECT_EQ(EOS_Platform_GetAuthInterface(platform_), nullptr);
    EXPECT_EQ(FPlatform::GetPlatformHandle(), nullptr);
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Shutdown Complete"));
}

// Exit from a game callback inside the tick cannot wait for that tick: the
// release follows as soon as the tick is over.
TEST_F(FPlatformTest, ReleaseAskedForInsideATickFollowsThatTick) {
    bool liveAfterShutdownReturned = false;
    LoginThen([&] {
        EpicSdkService::shutdown();
        liveAfterShutdownReturned = EOS_Platform_GetAuthInterface(platform_) != nullptr;
        EXPECT_FALSE(log_.Has(el::Level::Debug, "[EOS SDK] Shutdown Complete"));
    });
    FPlatform::Update();
    EXPECT_TRUE(liveAfterShutdownReturned);
    EXPECT_EQ(EOS_Platform_GetAuthInterface(platform_), nullptr);
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Shutdown Complete"));
    EXPECT_EQ(FPlatform::Lease().handle(), nullptr);
}

TEST_F(FPlatformTest, TicksOnManyThreadsDuringExitEndCleanly) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> pumps;
    for (int i = 0; i < 3; ++i) {
        pumps.emplace_back([&] {
            while (!stop) {
                FPlatform::Update();
                // Work for the ticks: completions queued all the time.
                auto service = std::make_shared<EpicLoginService>();
                service->login("code-a", [service](std::shared_ptr<LoginInfo>) {});
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EpicSdkService::shutdown();
    EXPECT_EQ(FPlatform::GetPlatformHandle(), nullptr);
    stop = true;
    for (auto& pump : pumps)
        pump.join();
    EXPECT_EQ(EosSim::PendingCompletions(), 0u);
}

}  // namespace
}  // namespace VorlSdk

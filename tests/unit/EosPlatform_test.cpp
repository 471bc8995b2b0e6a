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

// Work posted from any thread runs inside the next pump, on the pumping
// thread, before its tick: a completion it starts can arrive in that tick.
// Work posted from inside a tick waits for the next pump.
TEST_F(FPlatformTest, PostedWorkRunsOnThePumpingThreadJustBeforeTheTick) {
    std::thread::id ranOn;
    std::atomic<int> completions{0};
    bool postedInTickRan = false;
    std::thread([&] {
        EXPECT_TRUE(FPlatform::Post([&] {
            ranOn = std::this_thread::get_id();
            LoginThen([&] {
                ++completions;
                EXPECT_TRUE(FPlatform::Post([&] { postedInTickRan = true; }));
            });
        }));
    }).join();
    EXPECT_EQ(completions, 0);
    FPlatform::Update();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(postedInTickRan);
    FPlatform::Update();
    EXPECT_TRUE(postedInTickRan);
}

// A game may pump on another thread than the one that called Init: its first
// pump takes the platform over, so the work it runs calls EOS from the
// platform's thread (the simulator aborts otherwise).
TEST_F(FPlatformTest, APumpOnAnotherThreadTakesThePlatformOver) {
    LoginThen([] {});
    EOS_EpicAccountId account = nullptr;
    std::thread([&] {
        FPlatform::Update();
        ASSERT_TRUE(FPlatform::Post([&] { account = FPlatform::GetFirstLoggedInAccount(); }));
        FPlatform::Update();
    }).join();
    EXPECT_NE(account, nullptr);
}

// Exit on another thread while a tick runs a completion: the release waits
// for that tick and then happens on the ticking thread, and no later tick
// touches the platform.
TEST_F(FPlatformTest, ReleaseFromAnotherThreadWaitsForTheRunningTick) {
    std::atomic<bool> shutdownReturned{false};
    std::thread exiter;
    bool liveThroughoutTheTick = false;
    LoginThen([&] {
        exiter = std::thread([&] {
            EpicSdkService::shutdown();
            shutdownReturned = true;
        });
        // The exiter has asked for the release and waits for this tick.
        while (!FPlatform::IsReleasing())
            std::this_thread::yield();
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
    EXPECT_TRUE(log_.Find(el::Level::Warning, "EOS platform not released").empty());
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

// Exit on another thread while nobody pumps never calls EOS from the wrong
// thread: it gives up after its short wait, the platform stays, and the
// next pump releases it before anything else. Work posted before is dropped.
TEST_F(FPlatformTest, WithoutAPumpTheNextPumpReleasesThePlatformFirst) {
    bool postedRan = false;
    ASSERT_TRUE(FPlatform::Post([&] { postedRan = true; }));
    std::thread([] { EpicSdkService::shutdown(); }).join();
    EXPECT_EQ(log_.Find(el::Level::Warning, "EOS platform not released").size(), 1u);
    EXPECT_FALSE(log_.Has(el::Level::Debug, "[EOS SDK] Shutdown Complete"));
    EXPECT_NE(EOS_Platform_GetAuthInterface(platform_), nullptr);
    EXPECT_FALSE(FPlatform::Post([] {}));

    FPlatform::Update();
    EXPECT_FALSE(postedRan);
    EXPECT_EQ(EOS_Platform_GetAuthInterface(platform_), nullptr);
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Shutdown Complete"));
}

// Several threads pump at once while another exits: only one pump runs at
// a time (the simulator aborts on overlapping calls), the release happens on
// a pumping thread, and nothing is left waiting.
TEST_F(FPlatformTest, PumpsOnManyThreadsDuringExitNeverOverlapAndEndCleanly) {
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    std::vector<std::thread> pumps;
    for (int i = 0; i < 3; ++i) {
        pumps.emplace_back([&] {
            while (!stop) {
                FPlatform::Update();
                // Work for the ticks: completions queued all the time, a few
                // logins at once, as a game's calls would queue them.
                if (queued.fetch_add(1) < 4) {
                    FPlatform::Post([&queued] {
                        --queued;
                        auto service = std::make_shared<EpicLoginService>();
                        service->login("code-a", [service](std::shared_ptr<LoginInfo>) {});
                    });
                } else {
                    --queued;
                }
            }
        });
    }
    // Some work has run before the exit.
    while (!log_.Has(el::Level::Info, "[EOS SDK] 登录 Callback"))
        std::this_thread::yield();
    EpicSdkService::shutdown();
    EXPECT_EQ(FPlatform::GetPlatformHandle(), nullptr);
    EXPECT_TRUE(log_.Has(el::Level::Debug, "[EOS SDK] Shutdown Complete"));
    stop = true;
    for (auto& pump : pumps)
        pump.join();
    EXPECT_EQ(EosSim::PendingCompletions(), 0u);
}

}  // namespace
}  // namespace VorlSdk

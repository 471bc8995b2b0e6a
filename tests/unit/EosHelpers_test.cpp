#include "service/EosHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EosTestSupport.h"
#include "EosWorldBuilder.h"

namespace VorlSdk {
namespace {

using test::EosTest;
using test::kAccountA;

using Completion = std::function<void(int)>;

// A service as the EOS services are: it holds its stored completion, and the
// completion it stores holds a share of it, until a result comes or the
// completion is dropped.
struct Service {
    StoredCallback<Completion> completion;
};

TEST(StoredCallback, AResultIsDeliveredOnceAndTheCompletionGoesWithIt) {
    StoredCallback<Completion> stored;
    EXPECT_FALSE(stored.Invoke(1));  // nothing stored

    auto held = std::make_shared<int>(0);
    std::vector<int> results;
    stored.Store([&results, held](int value) { results.push_back(value); });
    EXPECT_EQ(held.use_count(), 2);
    EXPECT_TRUE(stored.Invoke(7));
    EXPECT_FALSE(stored.Invoke(8));
    EXPECT_EQ(results, std::vector<int>{7});
    EXPECT_EQ(held.use_count(), 1);

    stored.Store(Completion{});  // an empty one is stored but never called
    EXPECT_FALSE(stored.Invoke(9));
}

TEST(StoredCallback, ANewRequestReplacesTheWaitingCompletion) {
    StoredCallback<Completion> stored;
    auto first = std::make_shared<int>(0);
    std::vector<std::string> calls;
    stored.Store([&calls, first](int) { calls.push_back("first"); });
    stored.Store([&calls](int) { calls.push_back("second"); });
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_TRUE(stored.Invoke(0));
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

// The completion is called without the stored callback's lock: one that
// starts the next request stores its successor from inside.
TEST(StoredCallback, ACompletionMayStoreItsSuccessor) {
    StoredCallback<Completion> stored;
    std::vector<int> results;
    stored.Store([&](int value) {
        results.push_back(value);
        stored.Store([&results](int next) { results.push_back(next); });
    });
    EXPECT_TRUE(stored.Invoke(1));
    EXPECT_TRUE(stored.Invoke(2));
    EXPECT_FALSE(stored.Invoke(3));
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
}

// Once the platform is gone no result comes: dropping the waiting
// completions lets the services they hold go, uncalled, and a service whose
// last share was its own completion forgets that completion as it goes.
TEST(StoredCallback, DropAllPendingLetsWaitingCompletionsAndTheirServicesGo) {
    int called = 0;
    std::vector<std::weak_ptr<Service>> services;
    for (int i = 0; i < 3; ++i) {
        auto service = std::make_shared<Service>();
        service->completion.Store([service, &called](int) { ++called; });
        services.push_back(service);
    }
    // Gone before the drop, so the drop must not touch it.
    {
        StoredCallback<Completion>().Store([&called](int) { ++called; });
    }
    StoredCallback<Completion> kept;
    kept.Store([&called](int) { ++called; });

    for (const auto& service : services)
        EXPECT_FALSE(service.expired());
    PendingCompletion::DropAllPending();
    for (const auto& service : services)
        EXPECT_TRUE(service.expired());
    EXPECT_FALSE(kept.Invoke(0));
    EXPECT_EQ(called, 0);

    // A later request waits and is answered as usual.
    kept.Store([&called](int) { ++called; });
    EXPECT_TRUE(kept.Invoke(0));
    EXPECT_EQ(called, 1);
}

// Requests are started on one thread and answered on the ticking thread:
// each request's completion is delivered once, in order.
TEST(StoredCallback, StoredOnOneThreadInvokedOnAnother) {
    StoredCallback<Completion> stored;
    constexpr int kRounds = 300;
    std::atomic<int> delivered{0};
    std::vector<int> results;
    std::thread starter([&] {
        for (int i = 0; i < kRounds; ++i) {
            while (delivered.load() != i)
                std::this_thread::yield();
            stored.Store([&results, i](int value) { results.push_back(i * 1000 + value); });
        }
    });
    while (delivered.load() < kRounds) {
        if (stored.Invoke(delivered.load())) ++delivered;
    }
    starter.join();
    ASSERT_EQ(results.size(), static_cast<size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(results[i], i * 1001);
}

class EosHelpersTest : public EosTest {
protected:
    void SetUp() override {
        EosTest::SetUp();
        StartEos(test::EosWorldBuilder().Account("code-a", kAccountA));
        account_ = LoginAs("code-a");
        ASSERT_NE(account_, nullptr);
    }
    EOS_EpicAccountId account_ = nullptr;
};

// A copy EOS hands out is released through its Release function when its
// owner goes.
TEST_F(EosHelpersTest, ACopyIsReleasedWhenItsOwnerGoes) {
    EOS_Auth_CopyIdTokenOptions options{};
    options.ApiVersion = EOS_AUTH_COPYIDTOKEN_API_LATEST;
    options.AccountId = account_;
    EOS_Auth_IdToken* raw = nullptr;
    ASSERT_EQ(EOS_Auth_CopyIdToken(FPlatform::Lease().auth(), &options, &raw), EOS_Success);
    {
        IdTokenCopy copy(raw);
        EXPECT_EQ(EosSim::OutstandingCopies(), 1u);
        IdTokenCopy none;  // nothing to release
    }
    EXPECT_EQ(EosSim::OutstandingCopies(), 0u);
}

TEST_F(EosHelpersTest, AccountIdsPrintAsTheir32Characters) {
    std::string printed = "unchanged";
    EXPECT_EQ(PrintAccountId(account_, printed), EOS_Success);
    EXPECT_EQ(printed, kAccountA);
    printed = "unchanged";
    EXPECT_EQ(PrintAccountId(nullptr, printed), EOS_InvalidParameters);
    EXPECT_EQ(printed, "unchanged");
}

TEST_F(EosHelpersTest, ResultsAndTextsForTheLog) {
    EXPECT_EQ(ResultText(EOS_Success), "EOS_Success");
    EXPECT_EQ(ResultText(EOS_Auth_ExchangeCodeNotFound), "EOS_Auth_ExchangeCodeNotFound");
    EXPECT_EQ(TextOf(nullptr), "");
    EXPECT_EQ(TextOf("jwt"), "jwt");
}

}  // namespace
}  // namespace VorlSdk

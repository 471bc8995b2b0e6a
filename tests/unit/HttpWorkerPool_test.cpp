#include "http/HttpWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "HttpTestSupport.h"
#include "TestSupport.h"

namespace VorlSdk {
namespace {

using test::Reply;
using test::TestServer;

// Counts completions and lets a test wait for them.
class Completions {
public:
    HttpCompletion Make(int id) {
        return [this, id](HttpResp) {
            std::lock_guard<std::mutex> lock(mutex_);
            order_.push_back(id);
            changed_.notify_all();
        };
    }
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return order_.size() >= count; });
    }
    std::vector<int> Order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> order_;
};

std::vector<std::string> Paths(const TestServer& server) {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests())
        paths.push_back(r.path);
    return paths;
}

class HttpWorkerPoolTest : public ::testing::Test {
protected:
    void Post(HttpWorkerPool& pool, const std::string& path, HttpCompletion completion) {
        CVorlHttp::PostCallback(pool, server_.Base() + path, "x=1", std::move(completion));
    }
    TestServer server_;
    Completions completions_;
};

TEST_F(HttpWorkerPoolTest, RequestsStartInPostingOrder) {
    HttpWorkerPool pool(1, test::TestTransportSettings());
    pool.Start();
    server_.Hold("/busy");
    Post(pool, "/busy", completions_.Make(0));
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(10)));
    for (int i = 1; i <= 5; ++i)
        Post(pool, "/r" + std::to_string(i), completions_.Make(i));
    server_.Release("/busy");
    ASSERT_TRUE(completions_.WaitFor(6));
    EXPECT_EQ(Paths(server_),
              (std::vector<std::string>{"/busy", "/r1", "/r2", "/r3", "/r4", "/r5"}));
    EXPECT_EQ(completions_.Order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(HttpWorkerPoolTest, RequestsPostedBeforeStartRunAfterIt) {
    HttpWorkerPool pool(6, test::TestTransportSettings());
    for (int i = 0; i < 3; ++i)
        Post(pool, "/early", completions_.Make(i));
    EXPECT_FALSE(server_.WaitForRequests(1, std::chrono::milliseconds(200)));
    EXPECT_TRUE(pool.Start());
    EXPECT_TRUE(completions_.WaitFor(3));
    EXPECT_FALSE(pool.Start());  // a second start is refused
}

// The workers start in the background: a stop that comes while they are
// still starting ends them all, and nothing posted runs after it.
TEST_F(HttpWorkerPoolTest, StopWhileTheWorkersStartEndsThemAll) {
    for (int round = 0; round < 20; ++round) {
        HttpWorkerPool pool(6, test::TestTransportSettings());
        Post(pool, "/early", completions_.Make(round));
        pool.Start();
        pool.Stop();
        const size_t answered = completions_.Order().size();
        Post(pool, "/after-stop", completions_.Make(100 + round));
        EXPECT_EQ(completions_.Order().size(), answered);
    }
    EXPECT_FALSE(server_.WaitForRequests(21, std::chrono::milliseconds(200)));
    for (const std::string& path : Paths(server_))
        EXPECT_EQ(path, "/early");
}

TEST_F(HttpWorkerPoolTest, StopLetsTheRunningCompletionFinishAndDropsTheQueue) {
    HttpWorkerPool pool(1, test::TestTransportSettings());
    pool.Start();
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inCompletion = false;
    bool open = false;
    std::atomic<bool> completionFinished{false};
    Post(pool, "/running", [&](HttpResp) {
        std::unique_lock<std::mutex> lock(gateMutex);
        inCompletion = true;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
        completionFinished = true;
    });
    Post(pool, "/queued1", completions_.Make(1));
    Post(pool, "/queued2", completions_.Make(2));
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(20), [&] { return inCompletion; }));
    }

    // Stop answers only once the completion it found running is over. A Stop
    // that did not wait answers within the wait below; one that does answers
    // after the gate opens, with the completion finished.
    std::promise<bool> finishedWhenStopReturned;
    auto stopAnswer = finishedWhenStopReturned.get_future();
    std::thread stopper([&] {
        pool.Stop();
        finishedWhenStopReturned.set_value(completionFinished.load());
    });
    while (!pool.IsStopped())
        std::this_thread::yield();
    EXPECT_EQ(stopAnswer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "stop must wait for the running completion";
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gate.notify_all();
    stopper.join();
    EXPECT_TRUE(stopAnswer.get());
    EXPECT_EQ(Paths(server_), std::vector<std::string>{"/running"});
    EXPECT_TRUE(completions_.Order().empty());

    Post(pool, "/after-stop", completions_.Make(3));  // never sent
    EXPECT_FALSE(server_.WaitForRequests(2, std::chrono::milliseconds(200)));
}

TEST_F(HttpWorkerPoolTest, StopAbandonsAStalledExchangeAfterTheGrace) {
    server_.SetReply("/stalled", Reply{200, R"({"code":200})", "application/json", 60000});
    HttpWorkerPool pool(2, test::TestTransportSettings());
    pool.Start();
    Post(pool, "/stalled", completions_.Make(1));
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(10)));
    const auto start = std::chrono::steady_clock::now();
    pool.Stop();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The grace is 2 s; a stop that waited for the 60 s reply would fail here.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(completions_.Order().empty());
}

TEST_F(HttpWorkerPoolTest, AnExchangeThatEndsDuringStopHasNoCompletion) {
    server_.SetReply("/late", Reply{200, R"({"code":200})", "application/json", 1500});
    HttpWorkerPool pool(1, test::TestTransportSettings());
    pool.Start();
    Post(pool, "/late", completions_.Make(1));
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(10)));
    pool.Stop();  // the reply arrives within the grace, after the stop request
    EXPECT_TRUE(completions_.Order().empty());
}

TEST_F(HttpWorkerPoolTest, AThrowingCompletionIsReportedAndItsWorkerGoesOn) {
    HttpWorkerPool pool(1, test::TestTransportSettings());
    pool.Start();
    ::testing::internal::CaptureStderr();
    Post(pool, "/throws", [](HttpResp) { throw std::runtime_error("boom-from-completion"); });
    Post(pool, "/next", completions_.Make(2));
    ASSERT_TRUE(completions_.WaitFor(1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boom-from-completion\n"), std::string::npos);
    EXPECT_EQ(completions_.Order(), std::vector<int>{2});
}

TEST_F(HttpWorkerPoolTest, StopFromInsideACompletionReturns) {
    auto pool = std::make_unique<HttpWorkerPool>(3, test::TestTransportSettings());
    pool->Start();
    std::promise<void> stopped;
    Post(*pool, "/stop-here", [&](HttpResp) {
        pool->Stop();
        stopped.set_value();
    });
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pool->Stop();  // a second stop returns at once
    pool.reset();  // the stopping worker may still be unwinding; the pool goes anyway
}

// Lanes: a request of one lane never waits behind those of another. The
// tracking lane's worker hangs on a server that does not answer; requests
// of the API lane are answered meanwhile, in their own order.
TEST_F(HttpWorkerPoolTest, AHangingLaneNeverHoldsUpTheOther) {
    HttpWorkerPool pool({HttpLaneSettings{"API", 1}, HttpLaneSettings{"tracking", 1}},
                        test::TestTransportSettings());
    pool.Start();
    server_.Hold("/track");
    for (int i = 0; i < 24; ++i) {
        CVorlHttp::PostCallback(pool, server_.Base() + "/track", "{}", completions_.Make(100 + i),
                                nullptr, HttpLane::kTracking);
    }
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(10)));
    for (int i = 1; i <= 3; ++i)
        Post(pool, "/api" + std::to_string(i), completions_.Make(i));
    ASSERT_TRUE(completions_.WaitFor(3));
    EXPECT_EQ(completions_.Order(), (std::vector<int>{1, 2, 3}));
    server_.Release("/track");
    ASSERT_TRUE(completions_.WaitFor(27));
}

// A full queue drops its oldest requests, whose handlers never run, counts
// them, and says so in the log; the newest always stay.
TEST_F(HttpWorkerPoolTest, AFullQueueDropsItsOldestRequestsAndCountsThem) {
    struct Case {
        const char* name;
        size_t maxQueued;
        size_t maxQueuedRequestBytes;       // in bytes of one request (URL and body)
        std::vector<std::string> answered;  // after the one in flight
    };
    const std::vector<Case> cases = {
        {"by number", 3, 0, {"/q4", "/q5", "/q6"}},
        {"by bytes", 0, 2, {"/q5", "/q6"}},
        {"both", 4, 3, {"/q4", "/q5", "/q6"}},
    };
    for (const Case& c : cases) {
        TestServer server;
        Completions completions;
        test::LogCapture log;
        const size_t requestBytes = (server.Base() + "/q0").size() + 1000;
        HttpWorkerPool pool(
            {HttpLaneSettings{"API", 1},
             HttpLaneSettings{"tracking", 1, c.maxQueued, c.maxQueuedRequestBytes * requestBytes}},
            test::TestTransportSettings());
        pool.Start();
        server.Hold("/busy");
        CVorlHttp::PostCallback(pool, server.Base() + "/busy", "{}", completions.Make(0), nullptr,
                                HttpLane::kTracking);
        ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10))) << c.name;
        for (int i = 1; i <= 6; ++i) {
            CVorlHttp::PostCallback(pool, server.Base() + "/q" + std::to_string(i),
                                    std::string(1000, 'e'), completions.Make(i), nullptr,
                                    HttpLane::kTracking);
        }
        const uint64_t dropped = 6 - c.answered.size();
        EXPECT_EQ(pool.Dropped(HttpLane::kTracking), dropped) << c.name;
        EXPECT_EQ(pool.Dropped(HttpLane::kApi), 0u) << c.name;
        server.Release("/busy");
        ASSERT_TRUE(completions.WaitFor(1 + c.answered.size())) << c.name;
        std::vector<std::string> paths = Paths(server);
        EXPECT_EQ(paths.front(), "/busy") << c.name;
        paths.erase(paths.begin());
        EXPECT_EQ(paths, c.answered) << c.name;
        bool told = false;
        for (const auto& line : log.Lines()) {
            told |= line.message.find("HTTP tracking queue full") != std::string::npos &&
                    line.message.find(", 1 dropped so far") != std::string::npos;
        }
        EXPECT_TRUE(told) << c.name;
    }
}

}  // namespace
}  // namespace VorlSdk

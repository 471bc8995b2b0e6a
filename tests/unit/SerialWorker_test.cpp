#include "utils/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

// Longer than any wait these tests expect to end on its own.
constexpr std::chrono::milliseconds kGenerous = std::chrono::seconds(20);
// So long that a wait of this length never ends within a test's run.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

// Holds a task until the test opens it, and tells the test once a task waits.
class Gate {
public:
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool WaitUntilReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGenerous, [this] { return reached_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Runs a function when it goes.
class OnDestroy {
public:
    explicit OnDestroy(std::function<void()> onGone) : onGone_(std::move(onGone)) {}
    ~OnDestroy() { onGone_(); }
    OnDestroy(const OnDestroy&) = delete;
    OnDestroy& operator=(const OnDestroy&) = delete;

private:
    std::function<void()> onGone_;
};

template <typename T>
bool Ready(const std::future<T>& future) {
    return future.wait_for(kGenerous) == std::future_status::ready;
}

// Tasks posted from several threads at once run one at a time, each poster's
// in its order, all on one thread that is none of the posters'.
TEST(SerialWorker, TasksRunOneAtATimeInPostingOrderOnItsOwnThread) {
    SerialWorker worker("test worker");
    constexpr int kPosters = 4;
    constexpr int kTasksEach = 100;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kPosters);
    std::set<std::thread::id> ranOn;
    std::set<std::thread::id> posters;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> offTheWorker{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kPosters; ++p) {
        threads.emplace_back([&, p] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                posters.insert(std::this_thread::get_id());
            }
            for (int i = 0; i < kTasksEach; ++i) {
                ASSERT_TRUE(worker.Post([&, p, i] {
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    if (!worker.IsWorkerThread()) ++offTheWorker;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        seen[p].push_back(i);
                        ranOn.insert(std::this_thread::get_id());
                    }
                    inside.fetch_sub(1);
                }));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(worker.Drain(kGenerous));

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(offTheWorker, 0);
    EXPECT_FALSE(worker.IsWorkerThread());
    std::vector<int> expected;
    for (int i = 0; i < kTasksEach; ++i)
        expected.push_back(i);
    for (int p = 0; p < kPosters; ++p)
        EXPECT_EQ(seen[p], expected) << "poster " << p;
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(posters.count(*ranOn.begin()), 0u);
    EXPECT_NE(*ranOn.begin(), std::this_thread::get_id());
}

// Drain answers once everything posted before it has run and what those
// tasks held is gone; while a task runs it is not drained; a task cannot
// wait for itself, so Drain answers it at once.
TEST(SerialWorker, DrainWaitsForWhatWasPostedAndAnswersATaskAtOnce) {
    SerialWorker worker("test worker");
    Gate gate;
    auto held = std::make_shared<int>(0);
    bool secondRan = false;
    std::promise<bool> drainedInside;
    ASSERT_TRUE(worker.Post([&, held] {
        drainedInside.set_value(worker.Drain(kForever));
        gate.Pass();
    }));
    ASSERT_TRUE(worker.Post([&secondRan] { secondRan = true; }));
    ASSERT_TRUE(gate.WaitUntilReached());
    auto inside = drainedInside.get_future();
    ASSERT_TRUE(Ready(inside));
    EXPECT_FALSE(inside.get());
    EXPECT_FALSE(worker.Drain(std::chrono::milliseconds(0)));

    gate.Open();
    ASSERT_TRUE(worker.Drain(kGenerous));
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(held.use_count(), 1);
}

// A task that throws goes no further than the worker: it is logged under the
// worker's name, and the next task runs.
TEST(SerialWorker, ATaskThatThrowsIsLoggedAndTheNextRuns) {
    SetupLogging(true);
    test::LogCapture log;
    SerialWorker worker("test worker");
    bool lastRan = false;
    ASSERT_TRUE(worker.Post([] { throw std::runtime_error("disk gone"); }));
    ASSERT_TRUE(worker.Post([] { throw 7; }));
    ASSERT_TRUE(worker.Post([&lastRan] { lastRan = true; }));
    ASSERT_TRUE(worker.Drain(kGenerous));
    EXPECT_TRUE(lastRan);
    EXPECT_TRUE(log.Has(el::Level::Error, "test worker failed: disk gone"));
    EXPECT_TRUE(log.Has(el::Level::Error, "test worker failed"));
}

// Stop refuses new tasks at once, waits for the running one, and drops the
// queued ones unrun; what a dropped task holds goes without the worker's
// lock, so it may even post again (refused).
TEST(SerialWorker, StopWaitsForTheRunningTaskAndDropsTheQueue) {
    SerialWorker worker("test worker");
    Gate gate;
    std::atomic<bool> runningFinished{false};
    bool droppedRan = false;
    std::optional<bool> postFromDropped;
    auto holder = std::make_shared<OnDestroy>([&] { postFromDropped = worker.Post([] {}); });
    ASSERT_TRUE(worker.Post([&] {
        gate.Pass();
        runningFinished = true;
    }));
    ASSERT_TRUE(worker.Post([&droppedRan, holder] { droppedRan = true; }));
    holder.reset();
    ASSERT_TRUE(gate.WaitUntilReached());

    std::promise<std::pair<bool, bool>> stopped;  // Stop's answer, the task over by then
    std::thread stopper([&] {
        const bool ended = worker.Stop(kForever);
        stopped.set_value({ended, runningFinished.load()});
    });
    // Once Stop has begun, nothing more is taken.
    while (worker.Post([] {}))
        std::this_thread::yield();
    gate.Open();
    auto answer = stopped.get_future();
    ASSERT_TRUE(Ready(answer));
    stopper.join();
    EXPECT_EQ(answer.get(), std::make_pair(true, true));
    EXPECT_FALSE(droppedRan);
    EXPECT_EQ(postFromDropped, std::optional<bool>(false));
}

// A running task that outlasts Stop's wait is left to end on its own, and
// may do so after the worker object is gone.
TEST(SerialWorker, ATaskOutlastingStopEndsOnItsOwnAfterTheWorkerIsGone) {
    auto worker = std::make_unique<SerialWorker>("test worker");
    Gate gate;
    std::promise<void> finished;
    ASSERT_TRUE(worker->Post([&] {
        gate.Pass();
        finished.set_value();
    }));
    ASSERT_TRUE(gate.WaitUntilReached());
    EXPECT_FALSE(worker->Stop(std::chrono::milliseconds(0)));
    EXPECT_FALSE(worker->Post([] {}));
    worker.reset();
    gate.Open();
    EXPECT_TRUE(Ready(finished.get_future()));
}

// Stop called from a task does not wait for that task, and the tasks queued
// behind it never run.
TEST(SerialWorker, StopFromATaskDoesNotWaitForItself) {
    // The stopping task waits until the later one is queued behind it.
    Gate gate;
    SerialWorker worker("test worker");
    std::promise<bool> stopAnswer;
    bool laterRan = false;
    ASSERT_TRUE(worker.Post([&] {
        gate.Pass();
        stopAnswer.set_value(worker.Stop(kForever));
    }));
    const bool laterQueued = worker.Post([&laterRan] { laterRan = true; });
    gate.Open();
    ASSERT_TRUE(laterQueued);
    auto answer = stopAnswer.get_future();
    ASSERT_TRUE(Ready(answer));
    EXPECT_FALSE(answer.get());  // its own thread has not ended yet
    EXPECT_FALSE(worker.Post([] {}));
    EXPECT_FALSE(laterRan);
}

}  // namespace
}  // namespace VorlSdk

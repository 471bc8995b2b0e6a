#include "utils/LogRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VorlSdk {
namespace {

using namespace std::chrono_literals;

// What a game's log callback received, and a gate that holds it inside the
// callback until the test opens it.
class Receiver {
public:
    LogRelay::Sink Sink() {
        return [this](int level, const std::string& line) {
            std::unique_lock<std::mutex> lock(mutex_);
            lines_.push_back(line);
            levels_.push_back(level);
            thread_ = std::this_thread::get_id();
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<int> Levels() {
        std::lock_guard<std::mutex> lock(mutex_);
        return levels_;
    }
    std::thread::id Thread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<int> levels_;
    std::thread::id thread_;
    bool open_ = true;
};

TEST(LogRelay, LinesReachTheSinkInOrderOnTheRelaysOwnThread) {
    Receiver receiver;
    LogRelay relay;
    relay.Push(3, "before any sink");  // nobody to take it
    relay.SetSink(receiver.Sink());
    relay.Push(1, "one");
    relay.Push(3, "two");
    relay.Push(4, "three");
    ASSERT_TRUE(receiver.WaitFor(3));
    EXPECT_EQ(receiver.Lines(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(receiver.Levels(), (std::vector<int>{1, 3, 4}));
    EXPECT_NE(receiver.Thread(), std::this_thread::get_id());
    EXPECT_TRUE(relay.Stop(5s));
}

// A callback that falls behind loses the newest lines, not the game's
// thread's time, and hears how many once it catches up.
TEST(LogRelay, AFullBufferDropsTheNewestAndSaysHowMany) {
    Receiver receiver;
    LogRelay relay;
    relay.SetSink(receiver.Sink());
    receiver.Hold();
    relay.Push(3, "first");
    ASSERT_TRUE(receiver.WaitFor(1));  // held inside the callback
    for (size_t i = 0; i < LogRelay::kMaxWaitingLines + 5; ++i)
        relay.Push(3, "line " + std::to_string(i));
    EXPECT_EQ(relay.DroppedLines(), 5u);
    receiver.Open();
    ASSERT_TRUE(receiver.WaitFor(1 + LogRelay::kMaxWaitingLines + 1));
    const std::vector<std::string> lines = receiver.Lines();
    EXPECT_EQ(lines[1], "line 0");
    EXPECT_EQ(lines[LogRelay::kMaxWaitingLines], "line 999");
    EXPECT_EQ(lines.back(), "5 log lines were dropped: the log callback fell behind");
    EXPECT_EQ(receiver.Levels().back(), LogRelay::kDropNoteLevel);
    EXPECT_TRUE(relay.Stop(5s));
}

// Stop hands over what waits; afterwards lines are dropped until a sink is
// set again. A callback that does not return is let go after the wait.
TEST(LogRelay, StopHandsOverWhatWaitsAndLetsABusyCallbackGo) {
    // Outlives the test: the callback let go returns after the test's end.
    Receiver& receiver = *new Receiver();
    LogRelay relay;
    relay.SetSink(receiver.Sink());
    for (int i = 0; i < 50; ++i)
        relay.Push(3, "waiting " + std::to_string(i));
    EXPECT_TRUE(relay.Stop(10s));
    EXPECT_EQ(receiver.Lines().size(), 50u);
    relay.Push(3, "after the stop");
    relay.SetSink(receiver.Sink());
    relay.Push(3, "after a new start");
    ASSERT_TRUE(receiver.WaitFor(51));
    EXPECT_EQ(receiver.Lines().back(), "after a new start");

    receiver.Hold();
    relay.Push(3, "held");
    ASSERT_TRUE(receiver.WaitFor(52));
    relay.Push(3, "never handed over");
    EXPECT_FALSE(relay.Stop(50ms));
    receiver.Open();
    EXPECT_EQ(receiver.Lines().size(), 52u);
}

}  // namespace
}  // namespace VorlSdk

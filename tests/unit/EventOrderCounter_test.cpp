#include "src/EventOrderCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "utils/Json.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

constexpr int64_t kBlock = EventOrderCounter::kBlock;
constexpr auto kAmple = std::chrono::seconds(10);

// Two counters of one app id stand for two processes: each update of
// AppConf holds the OS lock on its lock file, which excludes another open of
// it in the same process as it does another process.
class EventOrderCounterTest : public test::DataFolderTest {
protected:
    fs::path AppConf() const { return DataFolder() / "app-1" / "AppConf"; }

    // What AppConf holds as "EventOrder"; -1 without a file.
    int64_t Stored() const {
        const std::optional<std::string> text = ReadFile(AppConf());
        if (!text) return -1;
        return IntegerOr<int64_t>(ParseOrDiscarded(*text), "EventOrder", -1);
    }

    // Waits until AppConf holds `order`; false when it never does.
    bool WaitForStored(int64_t order) const {
        const auto end = std::chrono::steady_clock::now() + kAmple;
        while (Stored() != order) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<int64_t> Take(EventOrderCounter& counter, int64_t count) {
        std::vector<int64_t> orders;
        for (int64_t i = 0; i < count; ++i)
            orders.push_back(counter.Next("app-1"));
        return orders;
    }
};

std::vector<int64_t> Sequence(int64_t first, int64_t last) {
    std::vector<int64_t> orders;
    for (int64_t k = first; k <= last; ++k)
        orders.push_back(k);
    return orders;
}

// AppConf holds the highest order reserved while the orders go out from
// memory; a clean finish sets it back to the last one handed out, and the
// next process goes on from there. Orders asked for after the finish are
// reserved on the caller's thread and go on as well.
TEST_F(EventOrderCounterTest, ACleanFinishLeavesNoGap) {
    {
        EventOrderCounter counter;
        EXPECT_EQ(Take(counter, 10), Sequence(1, 10));
        EXPECT_EQ(Stored(), kBlock);
        EXPECT_EQ(counter.GetStats().handedOut, 10u);
        EXPECT_EQ(counter.GetStats().waited, 1u);  // for the first block only
        EXPECT_TRUE(counter.Finish(kAmple));
        EXPECT_EQ(Stored(), 10);
        EXPECT_EQ(counter.Next("app-1"), 11);
        EXPECT_EQ(Stored(), 10 + kBlock);
        EXPECT_TRUE(counter.Finish(kAmple));
        EXPECT_EQ(Stored(), 11);
    }
    EventOrderCounter next;
    EXPECT_EQ(next.Next("app-1"), 12);
}

// A process that ends without finishing (a crash) leaves its block taken:
// the next one starts above it, skipping the rest, never repeating.
TEST_F(EventOrderCounterTest, WithoutAFinishTheRestOfTheBlockIsSkipped) {
    {
        EventOrderCounter crashed;
        EXPECT_EQ(Take(crashed, 3), Sequence(1, 3));
    }
    EXPECT_EQ(Stored(), kBlock);
    EventOrderCounter next;
    EXPECT_EQ(next.Next("app-1"), kBlock + 1);
}

// With half of the block left, the next one is reserved on the counter's own
// thread, without the caller asking for another order.
TEST_F(EventOrderCounterTest, TheNextBlockIsReservedAheadInTheBackground) {
    EventOrderCounter counter;
    EXPECT_EQ(Take(counter, kBlock / 2 - 1), Sequence(1, kBlock / 2 - 1));
    EXPECT_EQ(Stored(), kBlock);
    EXPECT_EQ(counter.Next("app-1"), kBlock / 2);
    EXPECT_TRUE(WaitForStored(2 * kBlock));
    EXPECT_EQ(Take(counter, kBlock), Sequence(kBlock / 2 + 1, kBlock / 2 + kBlock));
}

// A file of the earlier form, which held the last order used, reads the
// same: the next order follows it, and the other members stay.
TEST_F(EventOrderCounterTest, AppConfHoldingTheLastOrderUsedIsContinued) {
    WriteFile(AppConf(), R"({"AttributionFlag":1,"EventOrder":41,"Other":"kept"})");
    EventOrderCounter counter;
    EXPECT_EQ(Take(counter, 2), Sequence(42, 43));
    EXPECT_EQ(*ReadFile(AppConf()), R"({"AttributionFlag":1,"EventOrder":)" +
                                        std::to_string(41 + kBlock) + R"(,"Other":"kept"})");
    EXPECT_TRUE(counter.Finish(kAmple));
    EXPECT_EQ(*ReadFile(AppConf()), R"({"AttributionFlag":1,"EventOrder":43,"Other":"kept"})");
}

// Two processes at once each take blocks of their own. Only the one that
// reserved last gives its rest back, whichever finishes first; the next
// process then repeats no order of either.
TEST_F(EventOrderCounterTest, OnlyTheLastToReserveGivesBack) {
    for (const bool laterFinishesFirst : {false, true}) {
        SCOPED_TRACE(laterFinishesFirst ? "the later one finishes first" : "in order");
        fs::remove(AppConf());
        EventOrderCounter earlier;
        EventOrderCounter later;
        EXPECT_EQ(Take(earlier, 3), Sequence(1, 3));
        EXPECT_EQ(Take(later, 2), Sequence(kBlock + 1, kBlock + 2));
        if (laterFinishesFirst) {
            EXPECT_TRUE(later.Finish(kAmple));
            EXPECT_EQ(Stored(), kBlock + 2);
            EXPECT_TRUE(earlier.Finish(kAmple));
        } else {
            EXPECT_TRUE(earlier.Finish(kAmple));
            EXPECT_EQ(Stored(), 2 * kBlock);
            EXPECT_TRUE(later.Finish(kAmple));
        }
        EXPECT_EQ(Stored(), kBlock + 2);
        EventOrderCounter next;
        EXPECT_EQ(next.Next("app-1"), kBlock + 3);
    }
}

// A process whose blocks are not one run (another process reserved between
// them) gives back only above the start of its last block, even when it has
// not reached that block yet: what lies below may be the other's.
TEST_F(EventOrderCounterTest, AGiveBackNeverReachesBelowItsLastBlock) {
    EventOrderCounter first;
    EventOrderCounter other;
    EXPECT_EQ(first.Next("app-1"), 1);
    EXPECT_EQ(other.Next("app-1"), kBlock + 1);
    // The first one's next block, reserved ahead once half of its own is out.
    EXPECT_EQ(Take(first, kBlock / 2 - 1), Sequence(2, kBlock / 2));
    EXPECT_TRUE(WaitForStored(3 * kBlock));
    EXPECT_TRUE(first.Finish(kAmple));
    EXPECT_EQ(Stored(), 2 * kBlock);
    EXPECT_TRUE(other.Finish(kAmple));
    EXPECT_EQ(Stored(), kBlock + 1);
}

// Each app id counts in its own AppConf, events before Init in the data
// folder's own; the finish gives back in every one.
TEST_F(EventOrderCounterTest, EachAppIdCountsInItsOwnFile) {
    EventOrderCounter counter;
    EXPECT_EQ(counter.Next(""), 1);
    EXPECT_EQ(counter.Next("app-2"), 1);
    EXPECT_EQ(counter.Next("app-2"), 2);
    EXPECT_EQ(counter.Next(""), 2);
    EXPECT_TRUE(counter.Finish(kAmple));
    EXPECT_EQ(*ReadFile(DataFolder() / "AppConf"), R"({"AttributionFlag":0,"EventOrder":2})");
    EXPECT_EQ(*ReadFile(DataFolder() / "app-2" / "AppConf"),
              R"({"AttributionFlag":0,"EventOrder":2})");
    EXPECT_FALSE(fs::exists(AppConf()));
}

// Without a data folder the blocks come from memory: the orders still go on
// and never repeat within the process.
TEST_F(EventOrderCounterTest, WithoutADataFolderTheOrdersComeFromMemory) {
    test::ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv home("HOME", "/proc/no-such-home");
    EventOrderCounter counter;
    EXPECT_EQ(Take(counter, 2 * kBlock + 1), Sequence(1, 2 * kBlock + 1));
    EXPECT_TRUE(counter.Finish(kAmple));
    EXPECT_EQ(counter.Next("app-1"), 2 * kBlock + 2);
}

}  // namespace
}  // namespace VorlSdk

#include "utils/StallWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"

namespace VorlSdk {
namespace {

using namespace std::chrono_literals;

// Waits until the log holds `count` lines reading `warning`.
bool WaitForWarnings(const test::LogCapture& log, const std::string& warning, size_t count) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (log.Count(warning) < count) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(StallWatch, WorkThatWaitsTooLongIsLoggedOncePerStall) {
    test::LogCapture log;
    StallWatch watch("nobody pumps", 20ms);
    watch.Waiting();
    watch.Waiting();  // the same stall
    ASSERT_TRUE(WaitForWarnings(log, "nobody pumps", 1));
    // The pump comes, then stalls again: that is a stall of its own.
    watch.Drained();
    watch.Waiting();
    ASSERT_TRUE(WaitForWarnings(log, "nobody pumps", 2));
    EXPECT_TRUE(log.Has(el::Level::Warning, "nobody pumps"));
}

TEST(StallWatch, AfterStopNothingIsWatched) {
    test::LogCapture log;
    StallWatch stopped("stopped watch", 1ms);
    stopped.Stop();
    stopped.Waiting();
    // A second watch, started after the first would have warned, shows
    // that time went by.
    StallWatch witness("witness", 20ms);
    witness.Waiting();
    ASSERT_TRUE(WaitForWarnings(log, "witness", 1));
    EXPECT_EQ(log.Count("stopped watch"), 0u);
}

}  // namespace
}  // namespace VorlSdk

// Helpers for tests that drive the EOS services against the in-process
// simulator: a capture of the SDK's log lines, a fixture that starts each
// test from a fresh EOS state, and a pump that ticks like a game's loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EosSimControl.h"
#include "TestSupport.h"
#include "service/EosPlatform.h"
#include "service/EpicSdkService.h"
#include "src/Log.h"

namespace VorlSdk::test {

// Every line the "default" logger writes in this process while the capture
// lives, with its level. Other processes writing the same log file do not
// disturb it.
class LogCapture {
public:
    struct Line {
        el::Level level;
        std::string message;
    };

    LogCapture() {
        Store().Clear();
        el::Helpers::installLogDispatchCallback<Dispatch>(kName);
    }
    ~LogCapture() { el::Helpers::uninstallLogDispatchCallback<Dispatch>(kName); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const { return Store().Copy(); }

    // How many lines read exactly `message`, at any level.
    size_t Count(const std::string& message) const {
        auto lines = Lines();
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const Line& l) { return l.message == message; }));
    }

    // True when a line at `level` reads exactly `message`.
    bool Has(el::Level level, const std::string& message) const {
        for (const auto& line : Lines())
            if (line.level == level && line.message == message) return true;
        return false;
    }

    // Lines that start with `prefix`.
    std::vector<Line> StartingWith(const std::string& prefix) const {
        std::vector<Line> found;
        for (const auto& line : Lines())
            if (line.message.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }

private:
    static constexpr const char* kName = "vorl-test-log-capture";

    struct Storage {
        std::mutex mutex;
        std::vector<Line> lines;
        void Add(Line line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(std::move(line));
        }
        void Clear() {
            std::lock_guard<std::mutex> lock(mutex);
            lines.clear();
        }
        std::vector<Line> Copy() {
            std::lock_guard<std::mutex> lock(mutex);
            return lines;
        }
    };
    static Storage& Store() {
        static Storage storage;
        return storage;
    }

    class Dispatch : public el::LogDispatchCallback {
    protected:
        void handle(const el::LogDispatchData* data) override {
            Store().Add({data->logMessage()->level(), data->logMessage()->message()});
        }
    };
};

// Results handed to a completion, and the threads they arrived on.
template <typename T>
class Outcomes {
public:
    std::function<void(T)> Callback() {
        return [this](T value) {
            std::lock_guard<std::mutex> lock(mutex_);
            values_.push_back(std::move(value));
            threads_.push_back(std::this_thread::get_id());
        };
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.size();
    }
    T At(size_t i) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.at(i);
    }
    std::thread::id ThreadOf(size_t i) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.at(i);
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
    std::vector<std::thread::id> threads_;
};

inline const std::string kAccountA = "0123456789abcdef0123456789abcdef";
inline const std::string kAccountB = "fedcba9876543210fedcba9876543210";

// Settings with which the simulator creates a platform.
inline EosGameInfo CompleteGameInfo() {
    EosGameInfo info;
    info.productName = "Vorl Test Game";
    info.productVersion = "1.0.0";
    info.productId = "product-1";
    info.clientId = "client-1";
    info.clientSecret = "secret-value-1";
    info.sandboxId = "sandbox-1";
    info.deploymentId = "deployment-1";
    return info;
}

// Each test starts from a fresh EOS state (simulator and SDK flags), with
// logging on and the SDK's data folder in a scratch folder.
class EosTest : public ::testing::Test {
protected:
    void SetUp() override {
        EosSim::Reset();
        testing::ResetEosServices();
        SetupLogging(true);
    }
    void TearDown() override {
        EosSim::Reset();
        testing::ResetEosServices();
    }

    // Loads the world and starts EOS with complete settings.
    void StartEos(const std::string& world = "{}") {
        ASSERT_TRUE(EosSim::LoadWorld(world)) << world;
        ASSERT_TRUE(EpicSdkService::init(CompleteGameInfo()));
    }

    // Ticks as a game's event pump does until `done` holds; false when it
    // still does not after a generous limit.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            FPlatform::Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Ticks a few times, for checks that nothing more arrives.
    static void PumpFewTimes() {
        for (int i = 0; i < 5; ++i)
            FPlatform::Update();
    }

    LogCapture log_;
    ScopedTempDir home_;
    ScopedEnv xdg_{"XDG_DATA_HOME", home_.str()};
    ScopedEnv noStateFile_{"VORL_EOS_SIM_STATE", std::nullopt};
};

}  // namespace VorlSdk::test

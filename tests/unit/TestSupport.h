// Small helpers shared by the unit tests: scratch folders, environment
// overrides and file access.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/CVorlCore.h"
#include "src/Log.h"

namespace VorlSdk::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the scope.
class ScopedTempDir {
public:
    ScopedTempDir() {
        std::string pattern = (fs::temp_directory_path() / "vorlsdk-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~ScopedTempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) old_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Records the SDK's log lines (level and message) while it exists.
class CapturedLog {
public:
    CapturedLog() {
        Sink::current = this;
        el::Helpers::installLogDispatchCallback<Sink>("vorl-test-capture");
    }
    ~CapturedLog() {
        el::Helpers::uninstallLogDispatchCallback<Sink>("vorl-test-capture");
        Sink::current = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    struct Line {
        el::Level level;
        std::string message;
    };
    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Messages at `level` that start with `prefix`.
    std::vector<std::string> Find(el::Level level, const std::string& prefix) const {
        std::vector<std::string> found;
        for (const Line& line : Lines()) {
            if (line.level == level && line.message.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(line.message);
            }
        }
        return found;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    class Sink : public el::LogDispatchCallback {
    public:
        static inline CapturedLog* current = nullptr;

    protected:
        void handle(const el::LogDispatchData* data) noexcept override {
            if (current == nullptr) return;
            std::lock_guard<std::mutex> lock(current->mutex_);
            current->lines_.push_back({data->logMessage()->level(), data->logMessage()->message()});
        }
    };
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Points the SDK's data folder into a scratch folder and sets the core's
// app id; both are restored afterwards.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVorlCore::Instance()->ResetForTesting();
        SetAppId("app-1");
    }
    void TearDown() override { CVorlCore::Instance()->ResetForTesting(); }

    void SetAppId(const std::string& appId) {
        GlobalParams params = CVorlCore::Instance()->GetGlobalParams();
        params.appId = appId;
        CVorlCore::Instance()->SetGlobalParams(params);
    }
    fs::path DataFolder() const { return home_.path() / "VorlEpicExeSdk"; }

    ScopedTempDir home_;
    ScopedEnv xdg_{"XDG_DATA_HOME", home_.str()};
};

}  // namespace VorlSdk::test

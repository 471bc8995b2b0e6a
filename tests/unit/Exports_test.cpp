// The exported boundary, called through the shared library as a game does.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "CallbackRecorder.h"
#include "LogFile.h"
#include "vorlsdk/VorlSdk.h"

namespace {

using VorlSdk::test::CallbackRecorder;

// True when a line of the log file ends with `text`.
bool LogHasLineEndingWith(const std::string& text) {
    std::istringstream in(VorlSdk::test::LogFileText());
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Exports, LoginAndCallPayBeforeInitAnswerNotInitOnTheCallingThread) {
    CallbackRecorder recorder;
    VorlProxy::Login(CallbackRecorder::Callback());
    VorlProxy::CallPay(L"product-1", L"extra", CallbackRecorder::Callback());
    // A null callback is refused the same way, with nobody to tell.
    VorlProxy::Login(nullptr);
    VorlProxy::CallPay(L"", L"", nullptr);
    ASSERT_EQ(recorder.Count(), 2u);
    for (const auto& call : recorder.Calls()) {
        EXPECT_EQ(call.code, -401);
        EXPECT_EQ(call.message, L"Sdk Not Init.");
        EXPECT_EQ(call.data, L"");
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
}

TEST(Exports, SettersLogTheValuesTheyStore) {
    // Values unique to this run, so lines of earlier runs cannot answer.
    std::random_device random;
    const int level = -5 - static_cast<int>(random() % 100000);
    const std::string tag = std::to_string(random());
    const std::wstring wideTag(tag.begin(), tag.end());

    VorlProxy::SetLevel(level);
    VorlProxy::SetServerId(L"server-" + wideTag);
    VorlProxy::SetGameUserId(L"user-" + wideTag + std::wstring(L"\0ignored", 8));
    VorlProxy::SetNickName(L"\u4e2d\u6587-" + wideTag);
    EXPECT_TRUE(LogHasLineEndingWith("Set Game User Info, SetLevel:" + std::to_string(level)));
    EXPECT_TRUE(LogHasLineEndingWith("Set Game User Info, SetServerId:server-" + tag));
    EXPECT_TRUE(LogHasLineEndingWith("Set Game User Info, SetGameUserId:user-" + tag));
    EXPECT_TRUE(
        LogHasLineEndingWith("Set Game User Info, SetNickName:\xE4\xB8\xAD\xE6\x96\x87-" + tag));
}

}  // namespace

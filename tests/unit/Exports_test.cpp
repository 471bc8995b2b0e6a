// The exported boundary, called through the shared library as a game does.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "vorlsdk/VorlSdk.h"

namespace {

struct Answer {
    int calls = 0;
    int code = 0;
    std::wstring message;
    std::wstring data;
    std::thread::id thread;
};
Answer g_answer;

void OnResult(int code, std::wstring message, std::wstring data) {
    ++g_answer.calls;
    g_answer.code = code;
    g_answer.message = std::move(message);
    g_answer.data = std::move(data);
    g_answer.thread = std::this_thread::get_id();
}

// True when a line of the log file ends with `text`.
bool LogHasLineEndingWith(const std::string& text) {
    std::ifstream in("vorllog.log");
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Exports, LoginAndCallPayBeforeInitAnswerNotInitOnTheCallingThread) {
    g_answer = Answer{};
    VorlProxy::Login(OnResult);
    EXPECT_EQ(g_answer.calls, 1);
    EXPECT_EQ(g_answer.code, -401);
    EXPECT_EQ(g_answer.message, L"Sdk Not Init.");
    EXPECT_EQ(g_answer.data, L"");
    EXPECT_EQ(g_answer.thread, std::this_thread::get_id());

    g_answer = Answer{};
    VorlProxy::CallPay(L"product-1", L"extra", OnResult);
    EXPECT_EQ(g_answer.calls, 1);
    EXPECT_EQ(g_answer.code, -401);
    EXPECT_EQ(g_answer.message, L"Sdk Not Init.");
}

TEST(Exports, RefusalsWithNullCallbackDeliverNothing) {
    VorlProxy::Login(nullptr);
    VorlProxy::CallPay(L"", L"", nullptr);
    SUCCEED();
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

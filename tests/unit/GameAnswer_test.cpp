#include "src/GameAnswer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "CallbackRecorder.h"
#include "TestSupport.h"

namespace VorlSdk {
namespace {

using test::CallbackRecorder;

TEST(GameAnswer, ConvertsUtf8RelaysRepliesAndSkipsANullCallback) {
    CallbackRecorder recorder;
    AnswerGame(CallbackRecorder::Callback(), 7, std::string("\xE4\xB8\xAD msg"), std::string("{}"));
    AnswerGame(CallbackRecorder::Callback(), kSdkNotInit);
    AnswerGame(CallbackRecorder::Callback(), HttpResp{1001, L"bad sign", L"{\"code\":1001}"});
    // A null callback has nobody to tell; it must not be called.
    AnswerGame(nullptr, kNotLogin);
    AnswerGame(nullptr, HttpResp{200, L"", L""});
    ASSERT_EQ(recorder.Count(), 3u);
    EXPECT_EQ(recorder.At(0).code, 7);
    EXPECT_EQ(recorder.At(0).message, L"\u4e2d msg");
    EXPECT_EQ(recorder.At(0).data, L"{}");
    EXPECT_EQ(recorder.At(1).code, -401);
    EXPECT_EQ(recorder.At(1).message, L"Sdk Not Init.");
    EXPECT_EQ(recorder.At(1).data, L"");
    EXPECT_EQ(recorder.At(2).code, 1001);
    EXPECT_EQ(recorder.At(2).message, L"bad sign");
    EXPECT_EQ(recorder.At(2).data, L"{\"code\":1001}");
}

void Throwing(int, std::wstring, std::wstring) { throw std::runtime_error("game bug"); }

TEST(GameAnswer, WhatTheCallbackThrowsStaysHereAndIsLogged) {
    test::LogCapture log;
    EXPECT_NO_THROW(AnswerGame(&Throwing, kNotFoundProduct));
    EXPECT_EQ(log.Find(el::Level::Error, "the game's callback failed: game bug").size(), 1u);
}

}  // namespace
}  // namespace VorlSdk

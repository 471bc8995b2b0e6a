#include "src/GameAnswer.h"

#include "platform/TextConv.h"
#include "utils/Guarded.h"

namespace VorlSdk {

void AnswerGame(ResultCallback callback, int code, const std::wstring& message,
                const std::wstring& data) noexcept {
    if (callback == nullptr) return;
    Guarded("the game's callback", [&] { callback(code, message, data); });
}

void AnswerGame(ResultCallback callback, int code, const std::string& message,
                const std::string& data) noexcept {
    if (callback == nullptr) return;
    Guarded("the game's callback", [&] { callback(code, Utf8ToWide(message), Utf8ToWide(data)); });
}

void AnswerGame(ResultCallback callback, const FixedAnswer& answer) noexcept {
    AnswerGame(callback, answer.code, std::string(answer.message), std::string());
}

void AnswerGame(ResultCallback callback, const HttpResp& reply) noexcept {
    AnswerGame(callback, reply.code, reply.msg, reply.data);
}

}  // namespace VorlSdk

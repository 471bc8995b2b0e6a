// Every answer the SDK gives the game passes through here: the result codes
// and texts the library produces itself, and the one place that calls the
// game's callback.
//
// The game's callback is its own code: it may be null (refusals deliver
// nothing then), and whatever it throws stays here, logged, so no exception
// unwinds into a worker, an EOS tick or an export. No SDK lock may be held
// while an answer is given.
#pragma once

#include <string>

#include "http/HttpTypes.h"
#include "vorlsdk/VorlSdk.h"

namespace VorlSdk {

using VorlProxy::ResultCallback;
using VorlProxy::ResultCode;

// A code with the library's own message; its data is always empty.
struct FixedAnswer {
    ResultCode code;
    const char* message;
};

inline constexpr FixedAnswer kAlreadyInit{VorlProxy::kSuccess, "Sdk already init."};
inline constexpr FixedAnswer kEpicInitSuccess{VorlProxy::kSuccess, "Epic Init Success!"};
inline constexpr FixedAnswer kEpicInitFailure{VorlProxy::kEpicInitFailure, "Epic Init Failure!"};
inline constexpr FixedAnswer kSdkNotInit{VorlProxy::kNotInit, "Sdk Not Init."};
inline constexpr FixedAnswer kEpicLoginFailure{VorlProxy::kEpicLoginFailure, "Epic Login Failure!"};
inline constexpr FixedAnswer kServerJsonParseError{VorlProxy::kServerDataError,
                                                   "Server JSON Parse Error."};
inline constexpr FixedAnswer kNotLogin{VorlProxy::kNotLogin, "Not Login."};
inline constexpr FixedAnswer kNotFoundProduct{VorlProxy::kNotFoundProduct, "Not Found Product."};

// Calls `callback` with the code and the UTF-8 texts converted to wide text.
void AnswerGame(ResultCallback callback, int code, const std::string& message,
                const std::string& data) noexcept;

// The same with texts that are wide already (a server reply's).
void AnswerGame(ResultCallback callback, int code, const std::wstring& message,
                const std::wstring& data) noexcept;

// One of the library's own answers, with empty data.
void AnswerGame(ResultCallback callback, const FixedAnswer& answer) noexcept;

// A server reply relayed as it stands: its code, message and data.
void AnswerGame(ResultCallback callback, const HttpResp& reply) noexcept;

}  // namespace VorlSdk

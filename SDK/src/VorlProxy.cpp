// The exported functions. Each converts the game's wide texts to UTF-8 and
// hands over to the SDK's objects; no exception ever leaves an export.
#include <exception>

#include "src/CVorlCore.h"
#include "src/Log.h"
#include "utils/TextConv.h"
#include "vorlsdk/VorlSdk.h"

using VorlSdk::CVorlCore;
using VorlSdk::ToUtf8;

namespace {

// Runs an export's body; an exception is logged and goes no further.
template <typename Body>
void Guarded(const char* exportName, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            LOG(ERROR) << exportName << " failed: " << e.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            LOG(ERROR) << exportName << " failed";
        } catch (...) {
        }
    }
}

}  // namespace

namespace VorlProxy {

void Login(ResultCallback callback) {
    Guarded("Login", [&] { CVorlCore::Instance()->CheckInit(callback); });
}

void CallPay(std::wstring productId, std::wstring extInfo, ResultCallback callback) {
    Guarded("CallPay", [&] { CVorlCore::Instance()->CheckInit(callback); });
}

void SetServerId(std::wstring serverId) {
    Guarded("SetServerId", [&] { CVorlCore::Instance()->SetServerId(ToUtf8(serverId)); });
}

void SetGameUserId(std::wstring gameUserId) {
    Guarded("SetGameUserId", [&] { CVorlCore::Instance()->SetGameUserId(ToUtf8(gameUserId)); });
}

void SetNickName(std::wstring nickName) {
    Guarded("SetNickName", [&] { CVorlCore::Instance()->SetNickName(ToUtf8(nickName)); });
}

void SetLevel(int level) {
    Guarded("SetLevel", [&] { CVorlCore::Instance()->SetLevel(level); });
}

}  // namespace VorlProxy

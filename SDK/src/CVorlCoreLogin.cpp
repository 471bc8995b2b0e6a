// The login entry behind the Login export: the Epic login on a thread of
// its own, then the account login.
#include <system_error>
#include <thread>

#include "platform/TextConv.h"
#include "service/EpicLoginService.h"
#include "src/CVorlCore.h"
#include "src/CVorlUser.h"
#include "src/GameAnswer.h"
#include "src/LaunchArgs.h"
#include "utils/Guarded.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

namespace {

void RunLogin(const GameCallback& callback) {
    auto service = std::make_shared<EpicLoginService>();
    const std::string exchangeCode = ToUtf8(LaunchArgs::Instance().GetArg(L"AUTH_PASSWORD"));
    service->login(exchangeCode, [service, callback](std::shared_ptr<LoginInfo> info) {
        if (!info) {
            AnswerGame(callback, kEpicLoginFailure);
            return;
        }
        LOG(INFO) << "Epic login success, puserId: " << info->accountId
                  << ", token: " << MaskSecret(info->jwtToken);
        CVorlUser::Instance()->Login(info->accountId, info->jwtToken, callback);
    });
}

}  // namespace

void CVorlCore::Login(const GameCallback& callback) {
    if (!CheckInit(callback)) return;
    try {
        std::thread([callback] { Guarded("Login", [callback] { RunLogin(callback); }); }).detach();
    } catch (const std::system_error& e) {
        LOG(ERROR) << "Login: no thread could be started: " << e.what();
        AnswerGame(callback, kEpicLoginFailure);
    }
}

}  // namespace VorlSdk

// The login entry behind the Login export: the Epic login, run on the
// platform's thread at the game's next pump, then the account login.
#include "platform/TextConv.h"
#include "service/EosPlatform.h"
#include "service/EpicLoginService.h"
#include "src/CVorlCore.h"
#include "src/CVorlUser.h"
#include "src/GameAnswer.h"
#include "src/LaunchArgs.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

namespace {

// On the platform's thread.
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
    // After Exit EOS is gone for good: the login fails here and now.
    if (!FPlatform::Post([callback] { RunLogin(callback); })) {
        LOG(INFO) << "Login after Exit: no EOS platform any more";
        AnswerGame(callback, kEpicLoginFailure);
    }
}

}  // namespace VorlSdk

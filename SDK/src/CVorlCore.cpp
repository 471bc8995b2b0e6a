#include "src/CVorlCore.h"

#include "src/GameAnswer.h"
#include "utils/Identity.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

CVorlCore* CVorlCore::Instance() {
    static CVorlCore* const core = new CVorlCore();
    return core;
}

GlobalParams CVorlCore::GetGlobalParams() const { return Identity::Instance().Params(); }

void CVorlCore::SetGlobalParams(const GlobalParams& params) {
    Identity::Instance().SetParams(params);
}

GameUserInfo CVorlCore::GetGameUser() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gameUser_;
}

std::string CVorlCore::GetUserId() const { return Identity::Instance().UserId(); }

std::string CVorlCore::GetToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return token_;
}

void CVorlCore::SetAccount(const std::string& token, const std::string& userId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        token_ = token;
    }
    Identity::Instance().SetUserId(userId);
    loggedIn_.store(true);
}

#if VORL_TEST_HOOKS  // for tests; release builds have none of it
void CVorlCore::ResetForTesting() {
    Identity::Instance().SetParams(GlobalParams{});
    Identity::Instance().SetUserId("-1");
    std::lock_guard<std::mutex> lock(mutex_);
    initialised_.store(false);
    loggedIn_.store(false);
    productsLoaded_.store(false);
    exited_.store(false);
    gameUser_ = GameUserInfo{};
    token_.clear();
}
#endif

bool CVorlCore::CheckInit(const GameCallback& callback) const {
    if (IsInitialised()) return true;
    AnswerGame(callback, kSdkNotInit);
    return false;
}

void CVorlCore::SetServerId(const std::string& serverId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gameUser_.serverId = serverId;
    }
    LOG(INFO) << "Set Game User Info, SetServerId:" << ForLog(serverId);
}

void CVorlCore::SetGameUserId(const std::string& gameUserId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gameUser_.gameUserId = gameUserId;
    }
    LOG(INFO) << "Set Game User Info, SetGameUserId:" << ForLog(gameUserId);
}

void CVorlCore::SetNickName(const std::string& nickName) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gameUser_.nickName = nickName;
    }
    LOG(INFO) << "Set Game User Info, SetNickName:" << ForLog(nickName);
}

void CVorlCore::SetLevel(int32_t level) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gameUser_.level = level;
    }
    LOG(INFO) << "Set Game User Info, SetLevel:" << level;
}

}  // namespace VorlSdk

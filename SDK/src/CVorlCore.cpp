#include "src/CVorlCore.h"

#include "src/GameAnswer.h"
#include "utils/Log.h"
#include "utils/Redact.h"

namespace VorlSdk {

CVorlCore* CVorlCore::Instance() {
    static CVorlCore* const core = new CVorlCore();
    return core;
}

GlobalParams CVorlCore::GetGlobalParams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return globalParams_;
}

void CVorlCore::SetGlobalParams(const GlobalParams& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    globalParams_ = params;
}

GameUserInfo CVorlCore::GetGameUser() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gameUser_;
}

std::string CVorlCore::GetUserId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userId_;
}

std::string CVorlCore::GetToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return token_;
}

void CVorlCore::SetAccount(const std::string& token, const std::string& userId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        token_ = token;
        userId_ = userId;
    }
    loggedIn_.store(true);
}

void CVorlCore::ResetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    globalParams_ = GlobalParams{};
    initialised_.store(false);
    loggedIn_.store(false);
    productsLoaded_.store(false);
    exited_.store(false);
    gameUser_ = GameUserInfo{};
    token_.clear();
    userId_ = "-1";
}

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

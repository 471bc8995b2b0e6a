#include "utils/Identity.h"

namespace VorlSdk {

Identity& Identity::Instance() {
    static Identity* const identity = new Identity();
    return *identity;
}

GlobalParams Identity::Params() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return params_;
}

void Identity::SetParams(const GlobalParams& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    params_ = params;
}

std::string Identity::UserId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userId_;
}

void Identity::SetUserId(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    userId_ = userId;
}

}  // namespace VorlSdk

// The identity that requests, events and the player's files repeat: the
// application's record and the publisher account's user id. The core fills
// it at Init and at an account login; the layers below the core read it
// here, each taking a copy, so none of them reaches up for it.
#pragma once

#include <mutex>
#include <string>

#include "utils/GlobalParams.h"

namespace VorlSdk {

class Identity {
public:
    // The process's identity. Never destroyed: threads that outlive the
    // game's last call may still read it while the process exits.
    static Identity& Instance();

    GlobalParams Params() const;
    void SetParams(const GlobalParams& params);

    // The publisher account's user id: "-1" until an account login succeeds.
    std::string UserId() const;
    void SetUserId(const std::string& userId);

private:
    Identity() = default;

    mutable std::mutex mutex_;
    GlobalParams params_;
    std::string userId_ = "-1";
};

}  // namespace VorlSdk

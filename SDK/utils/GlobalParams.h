// The identity records that requests and events repeat. The application's
// record lives in Identity, the player's in the core; every layer that builds
// a request or an event works on a copy of its own.
#pragma once

#include <cstdint>
#include <string>

namespace VorlSdk {

// The identity texts that every signed request repeats.
struct GlobalParams {
    std::string appId;
    std::string appKey;  // signs requests; sent in clear only by order creation
    std::string os;
    std::string sdkVer;
    std::string sdkType;
    std::string clientId;
    std::string runPlatform;
    std::string gamePlatform;
};

// Who is playing, as the game's setters last told it.
struct GameUserInfo {
    std::string serverId;
    std::string gameUserId;
    std::string nickName;
    int32_t level = 0;
};

}  // namespace VorlSdk

// The settings EOS and its platform start with: the game's EosGameInfo as
// Init completed it. The game's record belongs to the public header, above
// this layer; the core hands its values over in this one.
#pragma once

#include <string>

namespace VorlSdk {

struct EosSettings {
    std::string productName;
    std::string productVersion;
    std::string productId;
    std::string clientId;
    std::string clientSecret;
    std::string sandboxId;
    std::string deploymentId;
};

}  // namespace VorlSdk

#include "utils/VorlUtils.h"

#include <algorithm>

#include "platform/Platform.h"
#include "utils/Log.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {

std::string VorlUtils::GetMachineGuid() { return Platform::MachineGuid(); }

std::string VorlUtils::GetClientId() {
    std::string clientId;
    bool stored = false;
    // Read, make and store under SharedConf's lock, so two first calls
    // cannot make two different identifiers.
    VorlConfigUtils::UpdateConfigJson(true, [&](Json& doc) {
        clientId = TextOr(doc, "ClientId");
        if (!clientId.empty()) {
            stored = true;
            return false;
        }
        clientId = GetMachineGuid();
        if (clientId.empty()) {
            LOG(WARNING) << "MachineGUID is empty, try uuid ...";
            clientId = Platform::NewUuid();
            if (!clientId.empty()) LOG(INFO) << "Random UUID Reuslt:" << clientId;
        }
        clientId.erase(std::remove(clientId.begin(), clientId.end(), '-'), clientId.end());
        doc["ClientId"] = clientId;
        return true;
    });
    if (stored) {
        LOG(INFO) << "Read ClientId :" << clientId;
    } else {
        LOG(INFO) << "Init ClientId :" << clientId;
    }
    return clientId;
}

}  // namespace VorlSdk

// Device identity: the persistent client identifier that every request carries.
#pragma once

#include <string>

namespace VorlSdk {

class VorlUtils {
public:
    // The identifier stored in SharedConf; made once per machine from the
    // machine GUID (or a random UUID when there is none), dashes removed, and
    // stored. Concurrent first calls agree on one identifier.
    static std::string GetClientId();

    // The machine GUID as the system holds it, or empty; diagnostics go to
    // standard output.
    static std::string GetMachineGuid();
};

}  // namespace VorlSdk

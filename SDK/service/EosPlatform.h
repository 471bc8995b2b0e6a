// FPlatform: the one EOS platform of the process. EpicSdkService creates it,
// the game's event pump ticks it (every EOS completion runs inside Update),
// and every Epic service reaches EOS through its interfaces.
//
// All state is class-wide and atomic: Update runs on the game's pump thread
// while services read the handle from login, HTTP and settlement threads.
#pragma once

#include <atomic>

#include "eos_auth.h"
#include "eos_ecom.h"
#include "eos_sdk.h"
#include "vorlsdk/VorlSdk.h"

namespace VorlSdk {

using VorlProxy::EosGameInfo;

namespace testing {
void ResetEosServices();
}

class FPlatform {
public:
    // Validates the settings (each missing one logged at error level) and
    // creates the platform; true when a handle was obtained. No EOS call is
    // made when a setting is missing.
    static bool Create(const EosGameInfo& gameInfo);

    // One tick: runs the due EOS completions on the calling thread. Reports a
    // failed creation and invalid settings, each once per process.
    static void Update();

    // Null until created, null again after shutdown.
    static EOS_HPlatform GetPlatformHandle() { return platformHandle.load(); }
    static bool IsCreated() { return created.load(); }

    // The platform's interfaces; null without a platform.
    static EOS_HAuth GetAuthInterface();
    static EOS_HConnect GetConnectInterface();
    static EOS_HEcom GetEcomInterface();

    // The first logged-in Epic account (index 0); null without a platform or
    // when nobody is logged in.
    static EOS_EpicAccountId GetFirstLoggedInAccount();

    // Shutdown steps, called by EpicSdkService::shutdown: the handle is taken
    // away before the platform is released, so a concurrent Update never
    // ticks a released platform.
    static void ReleasePlatform();
    static void MarkShutDown();

private:
    static inline std::atomic<EOS_HPlatform> platformHandle{nullptr};
    static inline std::atomic<bool> created{false};
    static inline std::atomic<bool> shutDown{false};
    static inline std::atomic<bool> productIdInvalid{false};
    static inline std::atomic<bool> sandboxIdInvalid{false};
    static inline std::atomic<bool> deploymentIdInvalid{false};
    static inline std::atomic<bool> credentialsInvalid{false};
    static inline std::atomic<bool> reportedCreateFailed{false};
    static inline std::atomic<bool> reportedInvalidParameters{false};

    friend void testing::ResetEosServices();
};

}  // namespace VorlSdk

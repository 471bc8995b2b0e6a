// FPlatform: the one EOS platform of the process. EpicSdkService creates it,
// the game's event pump ticks it (every EOS completion runs inside Update),
// and every Epic service reaches EOS through its interfaces.
//
// Every use of the platform, a tick included, holds a Lease, and the
// platform is released only once no lease is held: a tick on the game's
// thread and Exit on another never overlap, and no lock is held while a
// tick runs the completions (and with them the game's callbacks). Exit
// called from inside a tick, from a game callback, releases the platform
// right after that tick.
#pragma once

#include <atomic>
#include <functional>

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
    // A share in the live platform, for the scope of one use. Empty when
    // there is no platform or it is being released.
    class Lease {
    public:
        Lease();
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        explicit operator bool() const { return handle_ != nullptr; }
        EOS_HPlatform handle() const { return handle_; }
        // The platform's interfaces; null without a platform.
        EOS_HAuth auth() const;
        EOS_HConnect connect() const;
        EOS_HEcom ecom() const;
        // The first logged-in Epic account (index 0), or null.
        EOS_EpicAccountId firstLoggedInAccount() const;

    private:
        EOS_HPlatform handle_ = nullptr;
    };

    // Validates the settings (each missing one logged at error level) and
    // creates the platform; true when a handle was obtained. No EOS call is
    // made when a setting is missing.
    static bool Create(const EosGameInfo& gameInfo);

    // One tick: runs the due EOS completions on the calling thread. Reports a
    // failed creation and invalid settings, each once per process.
    static void Update();

    static bool IsCreated() { return created.load(); }
    // The live handle, for checks; calls into EOS hold a Lease instead.
    static EOS_HPlatform GetPlatformHandle() { return Lease().handle(); }
    // True from the moment the release was asked for: completions that still
    // arrive are dropped.
    static bool IsReleasing() { return releasing.load(); }

    // The first logged-in Epic account, or null; a lease of its own.
    static EOS_EpicAccountId GetFirstLoggedInAccount();

    // Releases the platform for good once no lease is held, then runs
    // `afterRelease` (EOS shutdown) without holding any lock. Waits for
    // leases of other threads; when the calling thread holds one itself, the
    // release and `afterRelease` happen as its last lease ends instead.
    static void Release(std::function<void()> afterRelease);

private:
    static void FinishRelease();
    static void ResetForTesting();

    static inline std::atomic<bool> created{false};
    static inline std::atomic<bool> shutDown{false};
    static inline std::atomic<bool> releasing{false};
    static inline std::atomic<bool> productIdInvalid{false};
    static inline std::atomic<bool> sandboxIdInvalid{false};
    static inline std::atomic<bool> deploymentIdInvalid{false};
    static inline std::atomic<bool> credentialsInvalid{false};
    static inline std::atomic<bool> reportedCreateFailed{false};
    static inline std::atomic<bool> reportedInvalidParameters{false};

    friend void testing::ResetEosServices();
};

}  // namespace VorlSdk

// Small pieces shared by the EOS services: ownership of the copies EOS hands
// out, result texts for the log, account-id printing, and the guard in which
// every EOS completion runs (no exception may unwind into the EOS SDK).
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "eos_auth.h"
#include "eos_ecom.h"
#include "eos_integratedplatform.h"
#include "utils/Guarded.h"
#include "utils/Log.h"

namespace VorlSdk {

template <typename T, void(EOS_CALL* Release)(T*)>
struct EosReleaser {
    void operator()(T* copy) const {
        if (copy != nullptr) Release(copy);
    }
};

// An EOS copy owned by its scope and released through its Release function,
// so no path out of a completion leaks it.
template <typename T, void(EOS_CALL* Release)(T*)>
using EosCopy = std::unique_ptr<T, EosReleaser<T, Release>>;

using IdTokenCopy = EosCopy<EOS_Auth_IdToken, EOS_Auth_IdToken_Release>;
using AuthTokenCopy = EosCopy<EOS_Auth_Token, EOS_Auth_Token_Release>;
using EntitlementCopy = EosCopy<EOS_Ecom_Entitlement, EOS_Ecom_Entitlement_Release>;
using TransactionCopy = EosCopy<EOS_Ecom_TransactionHandle, EOS_Ecom_Transaction_Release>;
using OptionsContainer = EosCopy<EOS_IntegratedPlatformOptionsContainerHandle,
                                 EOS_IntegratedPlatformOptionsContainer_Release>;

// The completion a service holds: stored on the thread that starts the
// request, taken on the thread that ticks EOS. A new request replaces it.
template <typename Callable>
class StoredCallback {
public:
    void Store(const Callable& callable) {
        auto copy = std::make_shared<Callable>(callable);
        std::lock_guard<std::mutex> lock(mutex_);
        callable_ = std::move(copy);
    }

    // Takes the stored completion and calls it, without holding the lock;
    // false when none is stored. A result is delivered once, and the
    // completion (which often holds a share of its service) goes with it.
    template <typename... Args>
    bool Invoke(Args&&... args) {
        std::shared_ptr<Callable> callable;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callable.swap(callable_);
        }
        if (!callable || !*callable) return false;
        (*callable)(std::forward<Args>(args)...);
        return true;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Callable> callable_;
};

// The result's name ("EOS_Success") for log lines.
inline std::string ResultText(EOS_EResult result) {
    const char* text = EOS_EResult_ToString(result);
    return text != nullptr ? text : std::to_string(static_cast<int>(result));
}

// A text EOS handed over, or empty text for null.
inline std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

// Prints an account id into `out` (at most 32 characters).
inline EOS_EResult PrintAccountId(EOS_EpicAccountId account, std::string& out) {
    char buffer[EOS_EPICACCOUNTID_MAX_LENGTH + 1] = {};
    int32_t length = sizeof buffer;
    EOS_EResult result = EOS_EpicAccountId_ToString(account, buffer, &length);
    if (result == EOS_Success) out = buffer;
    return result;
}

}  // namespace VorlSdk

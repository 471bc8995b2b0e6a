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
using CatalogItemCopy = EosCopy<EOS_Ecom_CatalogItem, EOS_Ecom_CatalogItem_Release>;
using OptionsContainer = EosCopy<EOS_IntegratedPlatformOptionsContainerHandle,
                                 EOS_IntegratedPlatformOptionsContainer_Release>;

// What every stored completion shares: a process-wide list of those that
// wait for EOS. A completion usually holds a share of its own service, so
// one that EOS never delivers (the platform was released with it pending)
// would keep its service alive for good; DropAllPending lets them go.
class PendingCompletion {
public:
    // Forgets every completion still waiting; called once the platform is gone.
    static void DropAllPending();

protected:
    PendingCompletion() = default;
    ~PendingCompletion() { Forget(this); }
    PendingCompletion(const PendingCompletion&) = delete;
    PendingCompletion& operator=(const PendingCompletion&) = delete;

    static void Remember(PendingCompletion* pending);
    static void Forget(PendingCompletion* pending);
    // Hands the waiting completion over to be destroyed by the caller.
    virtual std::shared_ptr<void> TakeForDrop() = 0;
};

// The completion a service holds: stored on the thread that starts the
// request, taken on the thread that ticks EOS. A new request replaces it.
template <typename Callable>
class StoredCallback final : public PendingCompletion {
public:
    StoredCallback() = default;
    // Forgotten before the members go, so a drop never meets a half-destroyed one.
    ~StoredCallback() { Forget(this); }

    void Store(const Callable& callable) {
        auto copy = std::make_shared<Callable>(callable);
        std::shared_ptr<Callable> replaced;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            replaced.swap(callable_);
            callable_ = std::move(copy);
        }
        Remember(this);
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
        Forget(this);
        if (!callable || !*callable) return false;
        (*callable)(std::forward<Args>(args)...);
        return true;
    }

private:
    std::shared_ptr<void> TakeForDrop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<Callable> callable;
        callable.swap(callable_);
        return callable;
    }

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

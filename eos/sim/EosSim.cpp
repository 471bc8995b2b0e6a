// The EOS C API, implemented in-process over the world of SimWorld.h.
//
// Like the real SDK, asynchronous calls only queue their completion; it runs
// inside a later EOS_Platform_Tick of the same platform, on the ticking
// thread, exactly once. Unlike the real SDK, every entry point is safe from
// any thread: the login starts on a thread of its own while the game ticks.
// One mutex guards all state; it is never held while a completion or the log
// callback runs, so either may call back into the API.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EosSimControl.h"
#include "SimWorld.h"
#include "eos_auth.h"
#include "eos_ecom.h"
#include "eos_integratedplatform.h"
#include "eos_logging.h"
#include "eos_sdk.h"

namespace EosSim::detail {

// Everything handed out by a Copy... function, owned until its Release call.
struct Copy {
    virtual ~Copy() = default;
};

struct IdTokenCopy : Copy {
    EOS_Auth_IdToken token{};
    std::string jwt;
};

struct AuthTokenCopy : Copy {
    EOS_Auth_Token token{};
    std::string app;
    std::string clientId;
    std::string accessToken;
    std::string expiresAt;
};

struct EntitlementCopy : Copy {
    EOS_Ecom_Entitlement entitlement{};
    std::string name;
    std::string id;
    std::string catalogItemId;
};

}  // namespace EosSim::detail

struct EOS_EpicAccountIdDetails {
    std::string id;
};

struct EOS_AuthHandle {
    EOS_PlatformHandle* platform;
};
struct EOS_ConnectHandle {
    EOS_PlatformHandle* platform;
};
struct EOS_EcomHandle {
    EOS_PlatformHandle* platform;
};

struct EOS_PlatformHandle {
    bool released = false;
    std::string productId;
    std::string clientId;
    EOS_AuthHandle auth{this};
    EOS_ConnectHandle connect{this};
    EOS_EcomHandle ecom{this};
    std::vector<std::string> loggedIn;  // account ids, in login order
    // What the last entitlement query of each account found.
    std::map<std::string, std::vector<EosSim::Entitlement>> entitlementCache;
    std::deque<std::function<void()>> completions;
};

struct EOS_IntegratedPlatformOptionsContainerHandle {};

struct EOS_Ecom_TransactionHandle : EosSim::detail::Copy {
    EosSim::Transaction transaction;
};

namespace EosSim {

namespace {

enum class SdkState { kNotInitialised, kInitialised, kShutDown };

struct Engine {
    std::mutex mutex;
    SdkState state = SdkState::kNotInitialised;
    EOS_LogMessageFunc logCallback = nullptr;
    EOS_ELogLevel logLevel = EOS_LOG_Info;
    World world;
    std::string statePath;  // empty: the world lives in memory only
    // Platforms and account ids are kept for the whole process, so a stale
    // handle passed in later is recognised and refused instead of crashing.
    std::vector<std::unique_ptr<EOS_PlatformHandle>> platforms;
    std::map<std::string, std::unique_ptr<EOS_EpicAccountIdDetails>> accountIds;
    std::map<const void*, std::unique_ptr<detail::Copy>> copies;
    std::vector<std::unique_ptr<EOS_IntegratedPlatformOptionsContainerHandle>> containers;
};

// Never destroyed: detached threads may still call in while the process exits.
Engine& Sim() {
    static Engine* const engine = new Engine();
    return *engine;
}

using Guard = std::lock_guard<std::mutex>;

const char kLogCategory[] = "LogEOSSimulator";

void Emit(EOS_ELogLevel level, const std::string& category, const std::string& message) {
    EOS_LogMessageFunc callback = nullptr;
    {
        Guard lock(Sim().mutex);
        if (level == EOS_LOG_Off || level > Sim().logLevel) return;
        callback = Sim().logCallback;
    }
    if (callback == nullptr) return;
    const EOS_LogMessage message_{category.c_str(), message.c_str(), level};
    callback(&message_);
}

// --- helpers below expect the engine's mutex to be held ---

EOS_PlatformHandle* LivePlatform(const void* handle) {
    for (auto& platform : Sim().platforms) {
        EOS_PlatformHandle* p = platform.get();
        if (p == handle || &p->auth == handle || &p->ecom == handle || &p->connect == handle)
            return p->released ? nullptr : p;
    }
    return nullptr;
}

EOS_EpicAccountId Intern(const std::string& accountId) {
    auto& slot = Sim().accountIds[accountId];
    if (!slot) slot.reset(new EOS_EpicAccountIdDetails{accountId});
    return slot.get();
}

// The account id behind a handle this simulator made; nothing for others.
std::optional<std::string> IdOf(EOS_EpicAccountId handle) {
    if (handle == nullptr) return std::nullopt;
    for (const auto& [id, details] : Sim().accountIds) {
        if (details.get() == handle) return id;
    }
    return std::nullopt;
}

bool IsPrintable(const std::string& accountId) {
    return accountId.size() == EOS_EPICACCOUNTID_MAX_LENGTH &&
           std::all_of(accountId.begin(), accountId.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Account* FindAccountById(const std::string& accountId) {
    for (auto& account : Sim().world.accounts) {
        if (account.accountId == accountId) return &account;
    }
    return nullptr;
}

// The logged-in account behind a handle, or nothing.
Account* LoggedInAccount(const EOS_PlatformHandle* platform, EOS_EpicAccountId handle) {
    std::optional<std::string> id = IdOf(handle);
    if (!id) return nullptr;
    const auto& loggedIn = platform->loggedIn;
    if (std::find(loggedIn.begin(), loggedIn.end(), *id) == loggedIn.end()) return nullptr;
    return FindAccountById(*id);
}

void SaveWorld() {
    if (Sim().statePath.empty()) return;
    WriteFileAtomically(Sim().statePath, nlohmann::json(Sim().world).dump(2));
}

template <typename T>
T* Register(std::unique_ptr<T> copy, const void* key) {
    T* raw = copy.get();
    Sim().copies.emplace(key, std::move(copy));
    return raw;
}

EOS_Ecom_Entitlement* CopyOf(const Entitlement& source) {
    auto copy = std::make_unique<detail::EntitlementCopy>();
    copy->name = source.entitlementName;
    copy->id = source.entitlementId;
    copy->catalogItemId = source.catalogItemId;
    EOS_Ecom_Entitlement& out = copy->entitlement;
    out.ApiVersion = EOS_ECOM_ENTITLEMENT_API_LATEST;
    out.EntitlementName = copy->name.c_str();
    out.EntitlementId = copy->id.c_str();
    out.CatalogItemId = copy->catalogItemId.c_str();
    out.ServerIndex = -1;
    out.bRedeemed = source.redeemed ? EOS_TRUE : EOS_FALSE;
    out.EndTimestamp = -1;
    const void* key = &copy->entitlement;
    return &Register(std::move(copy), key)->entitlement;
}

void ReleaseCopy(const void* key) {
    if (key == nullptr) return;
    std::unique_ptr<detail::Copy> copy;
    {
        Guard lock(Sim().mutex);
        auto it = Sim().copies.find(key);
        if (it == Sim().copies.end()) return;
        copy = std::move(it->second);
        Sim().copies.erase(it);
    }
}

// Queues a completion on the platform behind `handle`; false when there is
// no live platform, and the completion then never runs.
bool Enqueue(const void* handle, std::function<void(EOS_PlatformHandle*)> work) {
    {
        Guard lock(Sim().mutex);
        EOS_PlatformHandle* platform = LivePlatform(handle);
        if (platform != nullptr) {
            platform->completions.push_back([platform, work = std::move(work)] { work(platform); });
            return true;
        }
    }
    Emit(EOS_LOG_Warning, kLogCategory, "call on an unknown or released platform ignored");
    return false;
}

// "2024-05-01T12:00:00.000Z" for a time in seconds since 1970.
std::string IsoUtc(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Civil date from a day count (proleptic Gregorian calendar).
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.000Z",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

EOS_EResult Checkout(EOS_PlatformHandle* platform, EOS_EpicAccountId user,
                     const std::vector<std::string>& offerIds, std::string& transactionId) {
    Account* account = LoggedInAccount(platform, user);
    if (account == nullptr) return EOS_InvalidUser;
    std::vector<Offer> offers;
    for (const auto& offerId : offerIds) {
        auto& all = Sim().world.offers;
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const Offer& offer) { return offer.offerId == offerId; });
        if (offerId.empty() || it == all.end()) return EOS_NotFound;
        offers.push_back(*it);
    }
    for (const auto& offer : offers) {
        if (offer.outcome == "cancel") return EOS_Canceled;
        if (offer.outcome == "error") return EOS_Ecom_CheckoutLoadError;
        if (offer.outcome != "success" && offer.outcome != "noEntitlement")
            return EOS_UnexpectedError;
    }
    Transaction transaction{RandomHex(32), account->accountId, {}};
    for (const auto& offer : offers) {
        if (offer.outcome != "success") continue;
        Entitlement granted;
        granted.entitlementId = RandomHex(32);
        granted.entitlementName =
            offer.entitlementName.empty() ? offer.offerId : offer.entitlementName;
        granted.catalogItemId = offer.catalogItemId;
        account->entitlements.push_back(granted);
        transaction.entitlements.push_back(granted);
    }
    transactionId = transaction.transactionId;
    Sim().world.transactions.push_back(std::move(transaction));
    SaveWorld();
    return EOS_Success;
}

EOS_EResult QueryEntitlements(EOS_PlatformHandle* platform, EOS_EpicAccountId user,
                              const std::vector<std::string>& names, bool includeRedeemed) {
    Account* account = LoggedInAccount(platform, user);
    if (account == nullptr) return EOS_InvalidUser;
    if (Sim().world.failures.queryEntitlements) return EOS_ServiceFailure;
    std::vector<Entitlement> found;
    for (const auto& entitlement : account->entitlements) {
        if (entitlement.redeemed && !includeRedeemed) continue;
        if (!names.empty() &&
            std::find(names.begin(), names.end(), entitlement.entitlementName) == names.end())
            continue;
        found.push_back(entitlement);
    }
    platform->entitlementCache[account->accountId] = std::move(found);
    return EOS_Success;
}

EOS_EResult Redeem(EOS_PlatformHandle* platform, EOS_EpicAccountId user,
                   const std::vector<std::string>& ids, uint32_t& redeemed) {
    redeemed = 0;
    Account* account = LoggedInAccount(platform, user);
    if (account == nullptr) return EOS_InvalidUser;
    if (Sim().world.failures.redeem) return EOS_InvalidRequest;
    std::vector<Entitlement*> targets;
    for (const auto& id : ids) {
        auto& owned = account->entitlements;
        auto it = std::find_if(owned.begin(), owned.end(),
                               [&](const Entitlement& e) { return e.entitlementId == id; });
        if (it == owned.end()) return EOS_NotFound;
        targets.push_back(&*it);
    }
    for (Entitlement* target : targets)
        target->redeemed = true;
    redeemed = static_cast<uint32_t>(targets.size());
    SaveWorld();
    return EOS_Success;
}

// The world of the state file; an empty world when the file is missing.
// Sets `unreadable` when the file exists but holds no world.
World ReadStateFile(const std::string& path, bool& unreadable) {
    unreadable = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return World{};
    std::ostringstream contents;
    contents << in.rdbuf();
    World world;
    if (contents.str().empty()) return world;
    if (!ParseWorld(contents.str(), world)) {
        unreadable = true;
        return World{};
    }
    return world;
}

}  // namespace

bool LoadWorld(const std::string& json) {
    World world;
    if (!ParseWorld(json, world)) return false;
    Guard lock(Sim().mutex);
    Sim().world = std::move(world);
    SaveWorld();
    return true;
}

std::string WorldJson() {
    Guard lock(Sim().mutex);
    return nlohmann::json(Sim().world).dump();
}

void Reset() {
    Guard lock(Sim().mutex);
    Sim().state = SdkState::kNotInitialised;
    Sim().logCallback = nullptr;
    Sim().logLevel = EOS_LOG_Info;
    Sim().world = World{};
    Sim().statePath.clear();
    for (auto& platform : Sim().platforms) {
        platform->released = true;
        platform->loggedIn.clear();
        platform->entitlementCache.clear();
        platform->completions.clear();
    }
}

size_t PendingCompletions() {
    Guard lock(Sim().mutex);
    size_t count = 0;
    for (const auto& platform : Sim().platforms) {
        if (!platform->released) count += platform->completions.size();
    }
    return count;
}

size_t OutstandingCopies() {
    Guard lock(Sim().mutex);
    return Sim().copies.size();
}

void EmitLog(EOS_ELogLevel level, const std::string& category, const std::string& message) {
    Emit(level, category, message);
}

}  // namespace EosSim

using namespace EosSim;

extern "C" {

const char* EOS_CALL EOS_EResult_ToString(EOS_EResult Result) {
    switch (Result) {
#define VORL_EOS_RESULT_NAME(name) \
    case name:                     \
        return #name;
        VORL_EOS_RESULT_NAME(EOS_Success)
        VORL_EOS_RESULT_NAME(EOS_NoConnection)
        VORL_EOS_RESULT_NAME(EOS_InvalidCredentials)
        VORL_EOS_RESULT_NAME(EOS_InvalidUser)
        VORL_EOS_RESULT_NAME(EOS_InvalidAuth)
        VORL_EOS_RESULT_NAME(EOS_AccessDenied)
        VORL_EOS_RESULT_NAME(EOS_MissingPermissions)
        VORL_EOS_RESULT_NAME(EOS_TooManyRequests)
        VORL_EOS_RESULT_NAME(EOS_AlreadyPending)
        VORL_EOS_RESULT_NAME(EOS_InvalidParameters)
        VORL_EOS_RESULT_NAME(EOS_InvalidRequest)
        VORL_EOS_RESULT_NAME(EOS_NotConfigured)
        VORL_EOS_RESULT_NAME(EOS_AlreadyConfigured)
        VORL_EOS_RESULT_NAME(EOS_NotImplemented)
        VORL_EOS_RESULT_NAME(EOS_Canceled)
        VORL_EOS_RESULT_NAME(EOS_NotFound)
        VORL_EOS_RESULT_NAME(EOS_OperationWillRetry)
        VORL_EOS_RESULT_NAME(EOS_NoChange)
        VORL_EOS_RESULT_NAME(EOS_LimitExceeded)
        VORL_EOS_RESULT_NAME(EOS_TimedOut)
        VORL_EOS_RESULT_NAME(EOS_ServiceFailure)
        VORL_EOS_RESULT_NAME(EOS_InvalidState)
        VORL_EOS_RESULT_NAME(EOS_RequestInProgress)
        VORL_EOS_RESULT_NAME(EOS_Auth_AccountLocked)
        VORL_EOS_RESULT_NAME(EOS_Auth_InvalidToken)
        VORL_EOS_RESULT_NAME(EOS_Auth_Expired)
        VORL_EOS_RESULT_NAME(EOS_Auth_ExchangeCodeNotFound)
        VORL_EOS_RESULT_NAME(EOS_Ecom_EntitlementStale)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CatalogOfferStale)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CatalogItemStale)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CatalogOfferPriceInvalid)
        VORL_EOS_RESULT_NAME(EOS_Ecom_CheckoutLoadError)
        VORL_EOS_RESULT_NAME(EOS_UnexpectedError)
#undef VORL_EOS_RESULT_NAME
    }
    // A value from a newer SDK: still a text, never null.
    return "EOS_UnknownResult";
}

EOS_EResult EOS_CALL EOS_Initialize(const EOS_InitializeOptions* Options) {
    if (Options == nullptr || Options->ApiVersion != EOS_INITIALIZE_API_LATEST)
        return EOS_InvalidParameters;
    const bool noMemoryFunctions = Options->AllocateMemoryFunction == nullptr &&
                                   Options->ReallocateMemoryFunction == nullptr &&
                                   Options->ReleaseMemoryFunction == nullptr;
    const bool allMemoryFunctions = Options->AllocateMemoryFunction != nullptr &&
                                    Options->ReallocateMemoryFunction != nullptr &&
                                    Options->ReleaseMemoryFunction != nullptr;
    if (!noMemoryFunctions && !allMemoryFunctions) return EOS_InvalidParameters;
    auto validName = [](const char* text) {
        return text != nullptr && text[0] != '\0' && std::strlen(text) <= 64;
    };
    if (!validName(Options->ProductName) || !validName(Options->ProductVersion))
        return EOS_InvalidParameters;
    Guard lock(Sim().mutex);
    if (Sim().state != SdkState::kNotInitialised) return EOS_AlreadyConfigured;
    Sim().state = SdkState::kInitialised;
    return EOS_Success;
}

EOS_EResult EOS_CALL EOS_Shutdown(void) {
    Guard lock(Sim().mutex);
    switch (Sim().state) {
        case SdkState::kNotInitialised:
            return EOS_NotConfigured;
        case SdkState::kShutDown:
            return EOS_UnexpectedError;
        case SdkState::kInitialised:
            break;
    }
    Sim().state = SdkState::kShutDown;
    Sim().logCallback = nullptr;
    for (auto& platform : Sim().platforms) {
        platform->released = true;
        platform->completions.clear();
    }
    return EOS_Success;
}

EOS_EResult EOS_CALL EOS_Logging_SetCallback(EOS_LogMessageFunc Callback) {
    Guard lock(Sim().mutex);
    if (Sim().state != SdkState::kInitialised) return EOS_NotConfigured;
    Sim().logCallback = Callback;
    return EOS_Success;
}

EOS_EResult EOS_CALL EOS_Logging_SetLogLevel(EOS_ELogCategory LogCategory, EOS_ELogLevel LogLevel) {
    (void)LogCategory;  // one level for every category
    Guard lock(Sim().mutex);
    if (Sim().state != SdkState::kInitialised) return EOS_NotConfigured;
    Sim().logLevel = LogLevel;
    return EOS_Success;
}

EOS_EResult EOS_CALL EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(
    const EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions* Options,
    EOS_HIntegratedPlatformOptionsContainer* OutIntegratedPlatformOptionsContainerHandle) {
    if (Options == nullptr || OutIntegratedPlatformOptionsContainerHandle == nullptr)
        return EOS_InvalidParameters;
    *OutIntegratedPlatformOptionsContainerHandle = nullptr;
    Guard lock(Sim().mutex);
    if (Sim().state != SdkState::kInitialised) return EOS_NotConfigured;
    Sim().containers.push_back(std::make_unique<EOS_IntegratedPlatformOptionsContainerHandle>());
    *OutIntegratedPlatformOptionsContainerHandle = Sim().containers.back().get();
    return EOS_Success;
}

void EOS_CALL EOS_IntegratedPlatformOptionsContainer_Release(
    EOS_HIntegratedPlatformOptionsContainer IntegratedPlatformOptionsContainerHandle) {
    Guard lock(Sim().mutex);
    auto& containers = Sim().containers;
    containers.erase(std::remove_if(containers.begin(), containers.end(),
                                    [&](const auto& c) {
                                        return c.get() == IntegratedPlatformOptionsContainerHandle;
                                    }),
                     containers.end());
}

EOS_HPlatform EOS_CALL EOS_Platform_Create(const EOS_Platform_Options* Options) {
    auto empty = [](const char* text) { return text == nullptr || text[0] == '\0'; };
    std::string refusal;
    std::string warning;
    EOS_HPlatform created = nullptr;
    {
        Guard lock(Sim().mutex);
        if (Sim().state != SdkState::kInitialised) {
            refusal = "EOS_Platform_Create called while the SDK is not initialised";
        } else if (Options == nullptr || Options->ApiVersion != EOS_PLATFORM_OPTIONS_API_LATEST) {
            refusal = "EOS_Platform_Create: missing options or unsupported ApiVersion";
        } else if (empty(Options->ProductId) || empty(Options->SandboxId) ||
                   empty(Options->DeploymentId)) {
            refusal = "EOS_Platform_Create: ProductId, SandboxId and DeploymentId are required";
        } else {
            const char* path = std::getenv("VORL_EOS_SIM_STATE");
            if (path != nullptr && path[0] != '\0') {
                bool unreadable = false;
                Sim().world = ReadStateFile(path, unreadable);
                Sim().statePath = path;
                if (unreadable) warning = "state file holds no world; starting with an empty one";
            } else {
                Sim().statePath.clear();
            }
            if (Sim().world.failures.platformCreate) {
                refusal = "EOS_Platform_Create refused by the simulator's world";
            } else {
                auto platform = std::make_unique<EOS_PlatformHandle>();
                platform->productId = Options->ProductId;
                platform->clientId = empty(Options->ClientCredentials.ClientId)
                                         ? ""
                                         : Options->ClientCredentials.ClientId;
                created = platform.get();
                Sim().platforms.push_back(std::move(platform));
            }
        }
    }
    if (!warning.empty()) Emit(EOS_LOG_Warning, kLogCategory, warning);
    if (created == nullptr) {
        Emit(EOS_LOG_Error, kLogCategory, refusal);
        return nullptr;
    }
    // The game's log shows that this is not the vendor's SDK.
    Emit(EOS_LOG_Warning, kLogCategory,
         std::string("EOS simulator in use: platform created for product ") + Options->ProductId);
    return created;
}

void EOS_CALL EOS_Platform_Tick(EOS_HPlatform Handle) {
    std::deque<std::function<void()>> due;
    {
        Guard lock(Sim().mutex);
        EOS_PlatformHandle* platform = LivePlatform(Handle);
        if (platform == nullptr || platform != Handle) return;
        due.swap(platform->completions);
    }
    for (auto& completion : due)
        completion();
}

void EOS_CALL EOS_Platform_Release(EOS_HPlatform Handle) {
    std::deque<std::function<void()>> dropped;
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    if (platform == nullptr || platform != Handle) return;
    platform->released = true;
    platform->loggedIn.clear();
    platform->entitlementCache.clear();
    dropped.swap(platform->completions);
}

EOS_HAuth EOS_CALL EOS_Platform_GetAuthInterface(EOS_HPlatform Handle) {
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    return platform == Handle && platform != nullptr ? &platform->auth : nullptr;
}

EOS_HConnect EOS_CALL EOS_Platform_GetConnectInterface(EOS_HPlatform Handle) {
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    return platform == Handle && platform != nullptr ? &platform->connect : nullptr;
}

EOS_HEcom EOS_CALL EOS_Platform_GetEcomInterface(EOS_HPlatform Handle) {
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    return platform == Handle && platform != nullptr ? &platform->ecom : nullptr;
}

void EOS_CALL EOS_Auth_Login(EOS_HAuth Handle, const EOS_Auth_LoginOptions* Options,
                             void* ClientData, const EOS_Auth_OnLoginCallback CompletionDelegate) {
    if (CompletionDelegate == nullptr) return;
    EOS_EResult early = EOS_Success;
    std::string code;
    if (Options == nullptr || Options->Credentials == nullptr) {
        early = EOS_InvalidParameters;
    } else if (Options->Credentials->Type != EOS_LCT_ExchangeCode) {
        early = EOS_NotImplemented;
    } else if (Options->Credentials->Token != nullptr) {
        code = Options->Credentials->Token;
    }
    Enqueue(Handle, [early, code, ClientData, CompletionDelegate](EOS_PlatformHandle* platform) {
        EOS_Auth_LoginCallbackInfo info{};
        info.ResultCode = early;
        info.ClientData = ClientData;
        if (early == EOS_Success) {
            Guard lock(Sim().mutex);
            auto& accounts = Sim().world.accounts;
            auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) {
                return !code.empty() && a.exchangeCode == code;
            });
            if (it == accounts.end()) {
                info.ResultCode = EOS_Auth_ExchangeCodeNotFound;
            } else {
                info.LocalUserId = Intern(it->accountId);
                info.SelectedAccountId = info.LocalUserId;
                auto& loggedIn = platform->loggedIn;
                if (std::find(loggedIn.begin(), loggedIn.end(), it->accountId) == loggedIn.end())
                    loggedIn.push_back(it->accountId);
            }
        }
        CompletionDelegate(&info);
    });
}

EOS_EResult EOS_CALL EOS_EpicAccountId_ToString(EOS_EpicAccountId AccountId, char* OutBuffer,
                                                int32_t* InOutBufferLength) {
    if (AccountId == nullptr || OutBuffer == nullptr || InOutBufferLength == nullptr)
        return EOS_InvalidParameters;
    Guard lock(Sim().mutex);
    std::optional<std::string> id = IdOf(AccountId);
    if (!id || !IsPrintable(*id)) return EOS_InvalidUser;
    const int32_t needed = static_cast<int32_t>(id->size()) + 1;
    if (*InOutBufferLength < needed) {
        *InOutBufferLength = needed;
        return EOS_LimitExceeded;
    }
    std::memcpy(OutBuffer, id->c_str(), static_cast<size_t>(needed));
    *InOutBufferLength = needed;
    return EOS_Success;
}

EOS_EpicAccountId EOS_CALL EOS_Auth_GetLoggedInAccountByIndex(EOS_HAuth Handle, int32_t Index) {
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    if (platform == nullptr || Index < 0 || static_cast<size_t>(Index) >= platform->loggedIn.size())
        return nullptr;
    return Intern(platform->loggedIn[static_cast<size_t>(Index)]);
}

EOS_EResult EOS_CALL EOS_Auth_CopyIdToken(EOS_HAuth Handle,
                                          const EOS_Auth_CopyIdTokenOptions* Options,
                                          EOS_Auth_IdToken** OutIdToken) {
    if (Options == nullptr || OutIdToken == nullptr) return EOS_InvalidParameters;
    *OutIdToken = nullptr;
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    if (platform == nullptr) return EOS_InvalidParameters;
    Account* account = LoggedInAccount(platform, Options->AccountId);
    if (account == nullptr) return EOS_NotFound;
    if (Sim().world.failures.copyIdToken) return EOS_Auth_InvalidToken;
    auto copy = std::make_unique<detail::IdTokenCopy>();
    copy->jwt = account->idToken;
    copy->token.ApiVersion = EOS_AUTH_IDTOKEN_API_LATEST;
    copy->token.AccountId = Options->AccountId;
    copy->token.JsonWebToken = copy->jwt.c_str();
    const void* key = &copy->token;
    *OutIdToken = &Register(std::move(copy), key)->token;
    return EOS_Success;
}

void EOS_CALL EOS_Auth_IdToken_Release(EOS_Auth_IdToken* IdToken) { ReleaseCopy(IdToken); }

EOS_EResult EOS_CALL EOS_Auth_CopyUserAuthToken(EOS_HAuth Handle,
                                                const EOS_Auth_CopyUserAuthTokenOptions* Options,
                                                EOS_EpicAccountId LocalUserId,
                                                EOS_Auth_Token** OutUserAuthToken) {
    if (Options == nullptr || OutUserAuthToken == nullptr) return EOS_InvalidParameters;
    *OutUserAuthToken = nullptr;
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    if (platform == nullptr) return EOS_InvalidParameters;
    Account* account = LoggedInAccount(platform, LocalUserId);
    if (account == nullptr || account->accessToken.empty()) return EOS_NotFound;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto copy = std::make_unique<detail::AuthTokenCopy>();
    copy->app = platform->productId;
    copy->clientId = platform->clientId;
    copy->accessToken = account->accessToken;
    copy->expiresAt = IsoUtc(now + 7200);
    EOS_Auth_Token& token = copy->token;
    token.ApiVersion = EOS_AUTH_TOKEN_API_LATEST;
    token.App = copy->app.c_str();
    token.ClientId = copy->clientId.c_str();
    token.AccountId = LocalUserId;
    token.AccessToken = copy->accessToken.c_str();
    token.ExpiresIn = 7200.0;
    token.ExpiresAt = copy->expiresAt.c_str();
    token.AuthType = EOS_ATT_User;
    const void* key = &copy->token;
    *OutUserAuthToken = &Register(std::move(copy), key)->token;
    return EOS_Success;
}

void EOS_CALL EOS_Auth_Token_Release(EOS_Auth_Token* AuthToken) { ReleaseCopy(AuthToken); }

void EOS_CALL EOS_Ecom_Checkout(EOS_HEcom Handle, const EOS_Ecom_CheckoutOptions* Options,
                                void* ClientData,
                                const EOS_Ecom_OnCheckoutCallback CompletionDelegate) {
    if (CompletionDelegate == nullptr) return;
    EOS_EResult early = EOS_Success;
    std::vector<std::string> offerIds;
    EOS_EpicAccountId user = Options != nullptr ? Options->LocalUserId : nullptr;
    if (Options == nullptr || user == nullptr || Options->EntryCount == 0 ||
        Options->EntryCount > EOS_ECOM_CHECKOUT_MAX_ENTRIES || Options->Entries == nullptr) {
        early = EOS_InvalidParameters;
    } else {
        for (uint32_t i = 0; i < Options->EntryCount; ++i) {
            const char* offerId = Options->Entries[i].OfferId;
            offerIds.emplace_back(offerId != nullptr ? offerId : "");
        }
    }
    Enqueue(Handle,
            [early, offerIds, user, ClientData, CompletionDelegate](EOS_PlatformHandle* platform) {
                EOS_Ecom_CheckoutCallbackInfo info{};
                info.ResultCode = early;
                info.ClientData = ClientData;
                info.LocalUserId = user;
                std::string transactionId;
                if (early == EOS_Success) {
                    Guard lock(Sim().mutex);
                    info.ResultCode = Checkout(platform, user, offerIds, transactionId);
                }
                info.TransactionId = transactionId.empty() ? nullptr : transactionId.c_str();
                CompletionDelegate(&info);
            });
}

EOS_EResult EOS_CALL
EOS_Ecom_CopyTransactionById(EOS_HEcom Handle, const EOS_Ecom_CopyTransactionByIdOptions* Options,
                             EOS_Ecom_HTransaction* OutTransaction) {
    if (Options == nullptr || OutTransaction == nullptr || Options->TransactionId == nullptr)
        return EOS_InvalidParameters;
    *OutTransaction = nullptr;
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    if (platform == nullptr) return EOS_InvalidParameters;
    Account* account = LoggedInAccount(platform, Options->LocalUserId);
    if (account == nullptr) return EOS_InvalidUser;
    if (Sim().world.failures.copyTransaction) return EOS_NotFound;
    const auto& all = Sim().world.transactions;
    auto it = std::find_if(all.begin(), all.end(), [&](const Transaction& t) {
        return t.transactionId == Options->TransactionId && t.accountId == account->accountId;
    });
    if (it == all.end()) return EOS_NotFound;
    auto copy = std::make_unique<EOS_Ecom_TransactionHandle>();
    copy->transaction = *it;
    const void* key = copy.get();
    *OutTransaction = Register(std::move(copy), key);
    return EOS_Success;
}

EOS_EResult EOS_CALL EOS_Ecom_Transaction_CopyEntitlementByIndex(
    EOS_Ecom_HTransaction Handle, const EOS_Ecom_Transaction_CopyEntitlementByIndexOptions* Options,
    EOS_Ecom_Entitlement** OutEntitlement) {
    if (Handle == nullptr || Options == nullptr || OutEntitlement == nullptr)
        return EOS_InvalidParameters;
    *OutEntitlement = nullptr;
    Guard lock(Sim().mutex);
    auto it = Sim().copies.find(Handle);
    if (it == Sim().copies.end()) return EOS_InvalidParameters;
    auto* transaction = dynamic_cast<EOS_Ecom_TransactionHandle*>(it->second.get());
    if (transaction == nullptr) return EOS_InvalidParameters;
    const auto& entitlements = transaction->transaction.entitlements;
    if (Options->EntitlementIndex >= entitlements.size()) return EOS_NotFound;
    *OutEntitlement = CopyOf(entitlements[Options->EntitlementIndex]);
    return EOS_Success;
}

void EOS_CALL EOS_Ecom_Transaction_Release(EOS_Ecom_HTransaction Transaction) {
    ReleaseCopy(Transaction);
}

void EOS_CALL EOS_Ecom_QueryEntitlements(
    EOS_HEcom Handle, const EOS_Ecom_QueryEntitlementsOptions* Options, void* ClientData,
    const EOS_Ecom_OnQueryEntitlementsCallback CompletionDelegate) {
    if (CompletionDelegate == nullptr) return;
    EOS_EResult early = EOS_Success;
    std::vector<std::string> names;
    EOS_EpicAccountId user = Options != nullptr ? Options->LocalUserId : nullptr;
    bool includeRedeemed = Options != nullptr && Options->bIncludeRedeemed != EOS_FALSE;
    if (Options == nullptr || user == nullptr ||
        (Options->EntitlementNameCount > 0 && Options->EntitlementNames == nullptr)) {
        early = EOS_InvalidParameters;
    } else {
        for (uint32_t i = 0; i < Options->EntitlementNameCount; ++i) {
            const char* name = Options->EntitlementNames[i];
            names.emplace_back(name != nullptr ? name : "");
        }
    }
    Enqueue(Handle, [early, names, includeRedeemed, user, ClientData,
                     CompletionDelegate](EOS_PlatformHandle* platform) {
        EOS_Ecom_QueryEntitlementsCallbackInfo info{};
        info.ResultCode = early;
        info.ClientData = ClientData;
        info.LocalUserId = user;
        if (early == EOS_Success) {
            Guard lock(Sim().mutex);
            info.ResultCode = QueryEntitlements(platform, user, names, includeRedeemed);
        }
        CompletionDelegate(&info);
    });
}

uint32_t EOS_CALL EOS_Ecom_GetEntitlementsCount(
    EOS_HEcom Handle, const EOS_Ecom_GetEntitlementsCountOptions* Options) {
    if (Options == nullptr) return 0;
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    std::optional<std::string> id = IdOf(Options->LocalUserId);
    if (platform == nullptr || !id) return 0;
    auto it = platform->entitlementCache.find(*id);
    return it == platform->entitlementCache.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

EOS_EResult EOS_CALL EOS_Ecom_CopyEntitlementByIndex(
    EOS_HEcom Handle, const EOS_Ecom_CopyEntitlementByIndexOptions* Options,
    EOS_Ecom_Entitlement** OutEntitlement) {
    if (Options == nullptr || OutEntitlement == nullptr) return EOS_InvalidParameters;
    *OutEntitlement = nullptr;
    Guard lock(Sim().mutex);
    EOS_PlatformHandle* platform = LivePlatform(Handle);
    std::optional<std::string> id = IdOf(Options->LocalUserId);
    if (platform == nullptr || !id) return EOS_InvalidParameters;
    auto it = platform->entitlementCache.find(*id);
    if (it == platform->entitlementCache.end() || Options->EntitlementIndex >= it->second.size())
        return EOS_NotFound;
    const Entitlement& entitlement = it->second[Options->EntitlementIndex];
    if (entitlement.invalid) return EOS_NotFound;
    *OutEntitlement = CopyOf(entitlement);
    return entitlement.stale ? EOS_Ecom_EntitlementStale : EOS_Success;
}

void EOS_CALL EOS_Ecom_Entitlement_Release(EOS_Ecom_Entitlement* Entitlement) {
    ReleaseCopy(Entitlement);
}

void EOS_CALL EOS_Ecom_RedeemEntitlements(
    EOS_HEcom Handle, const EOS_Ecom_RedeemEntitlementsOptions* Options, void* ClientData,
    const EOS_Ecom_OnRedeemEntitlementsCallback CompletionDelegate) {
    if (CompletionDelegate == nullptr) return;
    EOS_EResult early = EOS_Success;
    std::vector<std::string> ids;
    EOS_EpicAccountId user = Options != nullptr ? Options->LocalUserId : nullptr;
    if (Options == nullptr || user == nullptr || Options->EntitlementIdCount == 0 ||
        Options->EntitlementIdCount > EOS_ECOM_REDEEMENTITLEMENTS_MAX_IDS ||
        Options->EntitlementIds == nullptr) {
        early = EOS_InvalidParameters;
    } else {
        for (uint32_t i = 0; i < Options->EntitlementIdCount; ++i) {
            if (Options->EntitlementIds[i] == nullptr)
                early = EOS_InvalidParameters;
            else
                ids.emplace_back(Options->EntitlementIds[i]);
        }
    }
    Enqueue(Handle,
            [early, ids, user, ClientData, CompletionDelegate](EOS_PlatformHandle* platform) {
                EOS_Ecom_RedeemEntitlementsCallbackInfo info{};
                info.ResultCode = early;
                info.ClientData = ClientData;
                info.LocalUserId = user;
                if (early == EOS_Success) {
                    Guard lock(Sim().mutex);
                    info.ResultCode = Redeem(platform, user, ids, info.RedeemedEntitlementIdsCount);
                }
                CompletionDelegate(&info);
            });
}

}  // extern "C"

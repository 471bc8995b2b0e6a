// eos_ecom.h: checkout, transactions, entitlement queries and redeem. What
// each answers is decided by SimRules.h; this file turns handles into the
// world's accounts, queues the completions and hands out the copies.
#include <algorithm>

#include "SimEngine.h"
#include "SimRules.h"
#include "eos_ecom.h"

struct EOS_Ecom_TransactionHandle : EosSim::detail::Copy {
    EosSim::Transaction transaction;
};

using namespace EosSim;
using namespace EosSim::detail;

namespace {

struct EntitlementCopy : Copy {
    EOS_Ecom_Entitlement entitlement{};
    std::string name;
    std::string id;
    std::string catalogItemId;
};

EOS_Ecom_Entitlement* CopyOf(const Entitlement& source) {
    auto copy = std::make_unique<EntitlementCopy>();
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

// Each runs its rule for the account behind `user`, which must be logged in
// on `platform` (else EOS_InvalidUser), and keeps what the rule changed.
EOS_EResult CheckoutFor(EOS_PlatformHandle* platform, EOS_EpicAccountId user,
                        const std::vector<std::string>& offerIds, std::string& transactionId) {
    Account* account = LoggedInAccount(platform, user);
    if (account == nullptr) return EOS_InvalidUser;
    const EOS_EResult result = Checkout(Sim().world, *account, offerIds, transactionId);
    if (result == EOS_Success) SaveWorld();
    return result;
}

EOS_EResult QueryEntitlementsFor(EOS_PlatformHandle* platform, EOS_EpicAccountId user,
                                 const std::vector<std::string>& names, bool includeRedeemed) {
    Account* account = LoggedInAccount(platform, user);
    if (account == nullptr) return EOS_InvalidUser;
    std::vector<Entitlement> found;
    const EOS_EResult result =
        QueryEntitlements(Sim().world, *account, names, includeRedeemed, found);
    if (result == EOS_Success) platform->entitlementCache[account->accountId] = std::move(found);
    return result;
}

EOS_EResult RedeemFor(EOS_PlatformHandle* platform, EOS_EpicAccountId user,
                      const std::vector<std::string>& ids, uint32_t& redeemed) {
    redeemed = 0;
    Account* account = LoggedInAccount(platform, user);
    if (account == nullptr) return EOS_InvalidUser;
    const EOS_EResult result = Redeem(Sim().world, *account, ids, redeemed);
    if (result == EOS_Success) SaveWorld();
    return result;
}

}  // namespace

extern "C" {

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
                    info.ResultCode = CheckoutFor(platform, user, offerIds, transactionId);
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
            info.ResultCode = QueryEntitlementsFor(platform, user, names, includeRedeemed);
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
    Enqueue(
        Handle, [early, ids, user, ClientData, CompletionDelegate](EOS_PlatformHandle* platform) {
            EOS_Ecom_RedeemEntitlementsCallbackInfo info{};
            info.ResultCode = early;
            info.ClientData = ClientData;
            info.LocalUserId = user;
            if (early == EOS_Success) {
                Guard lock(Sim().mutex);
                info.ResultCode = RedeemFor(platform, user, ids, info.RedeemedEntitlementIdsCount);
            }
            CompletionDelegate(&info);
        });
}

}  // extern "C"

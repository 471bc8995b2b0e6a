#include "SimRules.h"

#include <algorithm>

namespace EosSim {

EOS_EResult Checkout(World& world, Account& account, const std::vector<std::string>& offerIds,
                     std::string& transactionId) {
    std::vector<Offer> offers;
    for (const auto& offerId : offerIds) {
        const auto& all = world.offers;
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
    Transaction transaction{RandomHex(32), account.accountId, {}};
    for (const auto& offer : offers) {
        if (offer.outcome != "success") continue;
        for (const auto& item : offer.items) {
            Entitlement granted;
            granted.entitlementId = RandomHex(32);
            granted.entitlementName = item.entitlementName;
            granted.catalogItemId = item.id;
            account.entitlements.push_back(granted);
            transaction.entitlements.push_back(granted);
        }
    }
    transactionId = transaction.transactionId;
    world.transactions.push_back(std::move(transaction));
    return EOS_Success;
}

EOS_EResult QueryEntitlements(const World& world, const Account& account,
                              const std::vector<std::string>& names, bool includeRedeemed,
                              std::vector<Entitlement>& found) {
    if (world.failures.queryEntitlements) return EOS_ServiceFailure;
    found.clear();
    for (const auto& entitlement : account.entitlements) {
        if (entitlement.redeemed && !includeRedeemed) continue;
        if (!names.empty() &&
            std::find(names.begin(), names.end(), entitlement.entitlementName) == names.end())
            continue;
        found.push_back(entitlement);
    }
    return EOS_Success;
}

EOS_EResult QueryOffers(const World& world, std::vector<Offer>& found) {
    if (world.failures.queryOffers) return EOS_ServiceFailure;
    found = world.offers;
    return EOS_Success;
}

EOS_EResult Redeem(const World& world, Account& account, const std::vector<std::string>& ids,
                   uint32_t& redeemed) {
    redeemed = 0;
    if (world.failures.redeem) return EOS_InvalidRequest;
    std::vector<Entitlement*> targets;
    for (const auto& id : ids) {
        auto& owned = account.entitlements;
        auto it = std::find_if(owned.begin(), owned.end(),
                               [&](const Entitlement& e) { return e.entitlementId == id; });
        if (it == owned.end()) return EOS_NotFound;
        targets.push_back(&*it);
    }
    for (Entitlement* target : targets)
        target->redeemed = true;
    redeemed = static_cast<uint32_t>(targets.size());
    return EOS_Success;
}

}  // namespace EosSim

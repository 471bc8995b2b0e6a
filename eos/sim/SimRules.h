// What the world answers to the store's requests: a checkout, an entitlement
// query, a redeem. Pure logic over World: no handles, no locks, no files; the
// caller has already found the logged-in account (an unknown one is
// EOS_InvalidUser before any rule runs) and saves the world after a success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimWorld.h"
#include "eos_result.h"

namespace EosSim {

// Buys `offerIds` for `account`, which lives in `world`. Every offer must
// exist and answer "success" or "noEntitlement"; the first that does not
// decides the result and nothing changes. On success the account owns one
// fresh entitlement per item of each "success" offer (the item's id as its
// catalogue item id, the item's entitlement name as its name) and
// `transactionId` names the new transaction that lists them.
EOS_EResult Checkout(World& world, Account& account, const std::vector<std::string>& offerIds,
                     std::string& transactionId);

// The entitlements of `account` named in `names` (all when empty), redeemed
// ones only with `includeRedeemed`, in the order the account owns them.
EOS_EResult QueryEntitlements(const World& world, const Account& account,
                              const std::vector<std::string>& names, bool includeRedeemed,
                              std::vector<Entitlement>& found);

// The store's offers with their items, as a query of the catalogue finds them.
EOS_EResult QueryOffers(const World& world, std::vector<Offer>& found);

// Marks the entitlements `ids` of `account` redeemed, all or none;
// `redeemed` is how many were marked.
EOS_EResult Redeem(const World& world, Account& account, const std::vector<std::string>& ids,
                   uint32_t& redeemed);

}  // namespace EosSim

// Orders whose checkout has started and whose outcome is not in the paid-order
// store yet. An order is recorded here, flushed to the disk, before its Epic
// checkout starts, and leaves once the checkout has failed or the paid order
// has reached the store. A process that dies between the payment and the
// store write leaves the order here, and the next login's settlement gives it
// the unredeemed entitlement of its offer, so the payment is reported and
// fulfilled instead of being lost.
//
// One file per application and user beside the paid-order store
// ("PendingOrder"): an object of orders by order id, each written as the
// store writes an order, plus "recordedAt" (milliseconds since 1970).
// Callers run on the store's thread (UnconsumedOrder::Run).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "src/UnconsumedOrder.h"

namespace VorlSdk {

class PendingOrders {
public:
    // How many orders are kept. One checkout runs at a time, so only crashes
    // and refused checkouts add up; past this the oldest is dropped.
    static constexpr size_t kMaxOrders = 32;

    static const PendingOrders& Instance();

    // Records the order (flushed); false when it could not be recorded.
    bool Add(const OrderInfo& order) const;

    // Forgets the orders of these ids.
    void Remove(const std::set<std::string>& orderIds) const;

    // The recorded orders, oldest first.
    std::vector<OrderInfo> List() const;

private:
    PendingOrders() = default;

    const OrderFile file_{"PendingOrder", "Write PendingOrder Json Success: "};
};

// Whether an entitlement is one that an offer grants: its catalogue item id
// or its name is the offer id.
bool GrantedByOffer(const std::string& offerId, const std::string& entitlementName,
                    const std::string& catalogItemId);

}  // namespace VorlSdk

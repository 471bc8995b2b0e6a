#include "src/PendingOrder.h"

#include <algorithm>

#include "platform/Platform.h"
#include "utils/Log.h"

namespace VorlSdk {

namespace {

int64_t RecordedAt(const Json& entry) { return IntegerOr<int64_t>(entry, "recordedAt", 0); }

}  // namespace

const PendingOrders& PendingOrders::Instance() {
    static const PendingOrders* const instance = new PendingOrders();
    return *instance;
}

bool PendingOrders::Add(const OrderInfo& order) const {
    if (order.orderId.empty()) return false;
    return file_.Update([&order](Json& doc) {
        if (!doc.is_object()) doc = Json::object();
        Json entry = OrderToJson(order);
        entry["recordedAt"] = Platform::UnixTime100ns() / 10000;
        doc[order.orderId] = std::move(entry);
        while (doc.size() > kMaxOrders) {
            auto oldest = std::min_element(
                doc.begin(), doc.end(),
                [](const Json& a, const Json& b) { return RecordedAt(a) < RecordedAt(b); });
            LOG(WARNING) << "Pending order dropped, too many recorded: " << oldest.key();
            doc.erase(oldest);
        }
        return true;
    });
}

void PendingOrders::Remove(const std::set<std::string>& orderIds) const {
    if (orderIds.empty()) return;
    file_.Update([&orderIds](Json& doc) {
        if (!doc.is_object()) return false;
        size_t erased = 0;
        for (const std::string& id : orderIds)
            erased += doc.erase(id);
        return erased > 0;
    });
}

std::vector<OrderInfo> PendingOrders::List() const {
    std::vector<std::pair<int64_t, OrderInfo>> found;
    if (std::shared_ptr<Json> doc = file_.Read(); doc && doc->is_object()) {
        for (auto it = doc->begin(); it != doc->end(); ++it) {
            OrderInfo order = OrderFromJson(*it);
            order.orderId = it.key();
            order.epicEntitlementId.clear();
            found.emplace_back(RecordedAt(*it), std::move(order));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<OrderInfo> orders;
    for (auto& [recordedAt, order] : found)
        orders.push_back(std::move(order));
    return orders;
}

bool GrantedByOffer(const std::string& offerId, const std::string& entitlementName,
                    const std::string& catalogItemId) {
    return !offerId.empty() && (catalogItemId == offerId || entitlementName == offerId);
}

}  // namespace VorlSdk

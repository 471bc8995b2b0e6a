#include "StateStore.h"

#include "Files.h"
#include "utils/Json.h"

namespace VorlSandbox {

namespace {

constexpr int64_t kFirstUserId = 100001;

Json EmptyState() {
    return Json{{"users", Json::object()},
                {"nextUserId", kFirstUserId},
                {"orderSequence", 0},
                {"orders", Json::array()},
                {"attributions", Json::array()}};
}

bool LooksLikeState(const Json& doc) {
    return HasMember(doc, "users", &Json::is_object) &&
           HasMember(doc, "nextUserId", &Json::is_number_integer) &&
           HasMember(doc, "orderSequence", &Json::is_number_integer) &&
           HasMember(doc, "orders", &Json::is_array) &&
           HasMember(doc, "attributions", &Json::is_array);
}

}  // namespace

StateStore::StateStore(std::string path) : path_(std::move(path)), doc_(EmptyState()) {}

bool StateStore::Load(std::string& error) {
    const auto text = ReadWholeFile(path_);
    if (!text) {
        doc_ = EmptyState();
        return true;
    }
    Json doc = VorlSdk::ParseOrDiscarded(*text);
    if (!LooksLikeState(doc)) {
        error = path_ + " is not a sandbox state file; move it away or delete it";
        return false;
    }
    doc_ = std::move(doc);
    return true;
}

bool StateStore::Save() const { return ReplaceFile(path_, Dump(doc_, 2) + "\n"); }

int64_t StateStore::UserIdFor(const std::string& puserId) {
    Json& users = doc_["users"];
    if (const auto it = users.find(puserId); it != users.end()) return it->get<int64_t>();
    const int64_t userId = doc_["nextUserId"].get<int64_t>();
    users[puserId] = userId;
    doc_["nextUserId"] = userId + 1;
    return userId;
}

std::string StateStore::NewOrderId() {
    const int64_t sequence = doc_["orderSequence"].get<int64_t>() + 1;
    doc_["orderSequence"] = sequence;
    // The clock keeps ids apart across resets, the sequence within a millisecond.
    return "SBX" + std::to_string(NowMillis()) + "-" + std::to_string(sequence);
}

void StateStore::AddOrder(Json order) { doc_["orders"].push_back(std::move(order)); }

Json* StateStore::FindOrder(const std::string& orderId) {
    for (auto& order : doc_["orders"]) {
        if (order.value("orderId", "") == orderId) return &order;
    }
    return nullptr;
}

void StateStore::AddAttribution(Json record) { doc_["attributions"].push_back(std::move(record)); }

void StateStore::Clear() { doc_ = EmptyState(); }

}  // namespace VorlSandbox

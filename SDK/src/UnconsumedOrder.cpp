#include "src/UnconsumedOrder.h"

#include <vector>

#include "platform/Platform.h"
#include "src/CVorlCore.h"
#include "utils/AtomicFile.h"
#include "utils/Guarded.h"
#include "utils/Log.h"
#include "utils/Redact.h"
#include "utils/SerialWorker.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {

namespace {

// Paid orders must survive a power cut, not only a crash.
constexpr Platform::Durability kMoney = Platform::Durability::kFlushed;

bool IsSeparator(char c) { return c == '/' || c == Platform::PathSeparator(); }

// The folder above `path`, or empty text when it has none.
std::string ParentOf(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) return path.substr(0, i - 1);
    }
    return "";
}

}  // namespace

Json OrderToJson(const OrderInfo& order) {
    return Json{{"userId", order.userId},
                {"serverId", order.serverId},
                {"gameUserId", order.gameUserId},
                {"productId", order.productId},
                {"channelProductId", order.channelProductId},
                {"orderId", order.orderId},
                {"productName", order.productName},
                {"defaultCurrency", order.defaultCurrency},
                {"defaultAmountMicro", order.defaultAmountMicro},
                {"virtualCoinAmount", order.virtualCoinAmount},
                {"virtualCurrency", order.virtualCurrency},
                {"extInfo", order.extInfo},
                {"epicTransId", order.epicTransId},
                {"epicEntitlementId", order.epicEntitlementId}};
}

OrderInfo OrderFromJson(const Json& entry, bool* wrongType) {
    bool wrong = !entry.is_object();
    OrderInfo order;
    order.userId = TextOr(entry, "userId", "", &wrong);
    order.serverId = TextOr(entry, "serverId", "", &wrong);
    order.gameUserId = TextOr(entry, "gameUserId", "", &wrong);
    order.productId = TextOr(entry, "productId", "", &wrong);
    order.channelProductId = TextOr(entry, "channelProductId", "", &wrong);
    order.orderId = TextOr(entry, "orderId", "", &wrong);
    order.productName = TextOr(entry, "productName", "", &wrong);
    order.defaultCurrency = TextOr(entry, "defaultCurrency", "", &wrong);
    order.defaultAmountMicro = IntegerOr<int64_t>(entry, "defaultAmountMicro", 0, &wrong);
    order.virtualCoinAmount = IntegerOr<int64_t>(entry, "virtualCoinAmount", 0, &wrong);
    order.virtualCurrency = TextOr(entry, "virtualCurrency", "", &wrong);
    order.extInfo = TextOr(entry, "extInfo", "", &wrong);
    order.epicTransId = TextOr(entry, "epicTransId", "", &wrong);
    order.epicEntitlementId = TextOr(entry, "epicEntitlementId", "", &wrong);
    if (wrongType != nullptr && wrong) *wrongType = true;
    return order;
}

UnconsumedOrder& UnconsumedOrder::getInstance() {
    static UnconsumedOrder* const instance = new UnconsumedOrder();
    return *instance;
}

namespace {
SerialWorker& StoreThread() {
    static SerialWorker* const worker = new SerialWorker("order store");
    return *worker;
}
}  // namespace

void UnconsumedOrder::Run(std::function<void()> task) const {
    if (StoreThread().Post(task)) return;
    Guarded("order store", task);
}

void UnconsumedOrder::Finish(std::chrono::milliseconds timeout) const {
    if (!StoreThread().Drain(timeout)) LOG(WARNING) << "Order store work left unfinished at exit";
    StoreThread().Stop();
}

bool UnconsumedOrder::CreateDirs(const std::string& path) {
    // The missing levels, deepest first, found without recursion.
    std::vector<std::string> missing;
    std::string level = path;
    while (!level.empty() && !Platform::IsDirectory(level)) {
        missing.push_back(level);
        level = ParentOf(level);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (Platform::MakeDirectory(*it) != Platform::CreateDirResult::kCreated &&
            !Platform::IsDirectory(*it))
            return false;
    }
    return Platform::IsDirectory(path);
}

std::string OrderFile::Path() const {
    CVorlCore* core = CVorlCore::Instance();
    const std::string separator(1, Platform::PathSeparator());
    const std::string folder = VorlConfigUtils::GetDataFolder() + separator +
                               core->GetGlobalParams().appId + separator + core->GetUserId();
    if (!UnconsumedOrder::CreateDirs(folder)) LOG(ERROR) << "Cant Create Path: " << folder;
    return folder + separator + name_;
}

namespace {

// A missing file, or one that is no JSON, reads as null; one that cannot be
// read, or is too large, as well, and says so.
Json DocumentOf(const AtomicFile::Contents& contents, const std::string& path) {
    if (contents.status == Platform::ReadStatus::kUnreadable ||
        contents.status == Platform::ReadStatus::kTooLarge) {
        LOG(ERROR) << "Cant Read Order File: " << path << ", it is left as it is";
    }
    if (!contents.ok()) return nullptr;
    Json doc = ParseOrDiscarded(contents.text);
    return doc.is_discarded() ? Json() : doc;
}

}  // namespace

std::shared_ptr<Json> OrderFile::Read() const {
    const std::string path = Path();
    Json doc = DocumentOf(AtomicFile::Read(path, kMaxBytes), path);
    if (doc.is_null()) return nullptr;
    return std::make_shared<Json>(std::move(doc));
}

bool OrderFile::Update(const std::function<bool(Json& doc)>& change) const {
    const std::string path = Path();
    std::string text;
    bool tooLarge = false;
    const AtomicFile::Outcome outcome = AtomicFile::Update(
        path, kMaxBytes,
        [&](const AtomicFile::Contents& contents, std::string& next) {
            Json doc = DocumentOf(contents, path);
            if (!change(doc)) return false;
            // A file too large to read is kept as it is, like one that
            // cannot be read at all.
            tooLarge = contents.status == Platform::ReadStatus::kTooLarge;
            if (tooLarge) return false;
            text = DumpCompact(doc);
            next = text;
            return true;
        },
        kMoney);
    switch (outcome) {
        case AtomicFile::Outcome::kWritten:
            LOG(INFO) << writeLabel_ << ForLog(text);
            return true;
        case AtomicFile::Outcome::kUnchanged:
            return !tooLarge;
        case AtomicFile::Outcome::kWriteFailed:
        case AtomicFile::Outcome::kUnreadable:
            break;
    }
    return false;
}

std::string UnconsumedOrder::getConfigPath() const { return file_.Path(); }

std::shared_ptr<Json> UnconsumedOrder::ReadConfigJson() const { return file_.Read(); }

void UnconsumedOrder::WriteCofnigJson(const std::shared_ptr<Json>& doc) const {
    if (!doc) return;
    file_.Update([&doc](Json& current) {
        current = *doc;
        return true;
    });
}

bool UnconsumedOrder::AddOrder(const std::shared_ptr<OrderInfo>& order) const {
    if (!order || order->epicEntitlementId.empty()) return true;
    return file_.Update([&order](Json& doc) {
        if (!doc.is_object()) doc = Json::object();
        doc[order->epicEntitlementId] = OrderToJson(*order);
        return true;
    });
}

std::shared_ptr<OrderInfo> UnconsumedOrder::GetOrder(const std::string& entitlementId) const {
    std::shared_ptr<Json> doc = ReadConfigJson();
    if (!doc || !doc->is_object()) return nullptr;
    auto it = doc->find(entitlementId);
    if (it == doc->end()) return nullptr;
    bool damaged = false;
    auto order = std::make_shared<OrderInfo>(OrderFromJson(*it, &damaged));
    // The member's name is the entitlement id, whatever the entry says.
    order->epicEntitlementId = entitlementId;
    if (damaged) {
        LOG(WARNING) << "Stored order of epicEntitlementId " << ForLog(entitlementId)
                     << " is damaged; reading it with default values";
    }
    return order;
}

void UnconsumedOrder::RemoveOrder(const std::string& entitlementId) const {
    file_.Update([&entitlementId](Json& doc) {
        if (!doc.is_object()) return false;
        doc.erase(entitlementId);
        return true;
    });
}

std::set<std::string> UnconsumedOrder::StoredOrderIds() const {
    std::set<std::string> ids;
    std::shared_ptr<Json> doc = ReadConfigJson();
    if (!doc || !doc->is_object()) return ids;
    for (const Json& entry : *doc)
        ids.insert(TextOr(entry, "orderId"));
    ids.erase("");
    return ids;
}

}  // namespace VorlSdk

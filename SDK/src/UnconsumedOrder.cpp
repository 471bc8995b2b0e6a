#include "src/UnconsumedOrder.h"

#include <vector>

#include "platform/Platform.h"
#include "src/CVorlCore.h"
#include "utils/AtomicFile.h"
#include "utils/Guarded.h"
#include "utils/Log.h"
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

std::string UnconsumedOrder::getConfigPath() const {
    CVorlCore* core = CVorlCore::Instance();
    const std::string separator(1, Platform::PathSeparator());
    const std::string folder = VorlConfigUtils::GetDataFolder() + separator +
                               core->GetGlobalParams().appId + separator + core->GetUserId();
    if (!CreateDirs(folder)) LOG(ERROR) << "Cant Create Path: " << folder;
    return folder + separator + fileName_;
}

std::shared_ptr<Json> UnconsumedOrder::ReadConfigJson() const {
    std::optional<std::string> contents = AtomicFile::Read(getConfigPath());
    if (!contents) return nullptr;
    Json doc = ParseOrDiscarded(*contents);
    if (doc.is_discarded()) return nullptr;
    return std::make_shared<Json>(std::move(doc));
}

void UnconsumedOrder::WriteCofnigJson(const std::shared_ptr<Json>& doc) const {
    if (!doc) return;
    const std::string text = DumpCompact(*doc);
    if (!AtomicFile::Write(getConfigPath(), text, kMoney)) return;
    LOG(INFO) << "Write OrderData Json Success: " << text;
}

bool UnconsumedOrder::Update(const std::function<bool(Json& doc)>& change) const {
    std::string text;
    bool wrote = false;
    const bool ok = AtomicFile::Update(
        getConfigPath(),
        [&](const std::optional<std::string>& contents) -> std::optional<std::string> {
            Json doc = contents ? ParseOrDiscarded(*contents) : Json();
            if (doc.is_discarded()) doc = nullptr;
            if (!change(doc)) return std::nullopt;
            text = DumpCompact(doc);
            wrote = true;
            return text;
        },
        kMoney);
    if (wrote && ok) LOG(INFO) << "Write OrderData Json Success: " << text;
    return ok;
}

bool UnconsumedOrder::AddOrder(const std::shared_ptr<OrderInfo>& order) const {
    if (!order || order->epicEntitlementId.empty()) return true;
    return Update([&order](Json& doc) {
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
        LOG(WARNING) << "Stored order of epicEntitlementId " << entitlementId
                     << " is damaged; reading it with default values";
    }
    return order;
}

void UnconsumedOrder::RemoveOrder(const std::string& entitlementId) const {
    Update([&entitlementId](Json& doc) {
        if (!doc.is_object()) return false;
        doc.erase(entitlementId);
        return true;
    });
}

}  // namespace VorlSdk

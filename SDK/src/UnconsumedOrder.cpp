#include "src/UnconsumedOrder.h"

#include <algorithm>
#include <cstdio>
#include <utility>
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

std::string OrderProblem(const OrderInfo& order) {
    const std::pair<const char*, const std::string*> ids[] = {
        {"userId", &order.userId},
        {"serverId", &order.serverId},
        {"gameUserId", &order.gameUserId},
        {"productId", &order.productId},
        {"channelProductId", &order.channelProductId},
        {"orderId", &order.orderId},
        {"epicTransId", &order.epicTransId},
        {"epicEntitlementId", &order.epicEntitlementId}};
    const std::pair<const char*, const std::string*> names[] = {
        {"productName", &order.productName},
        {"defaultCurrency", &order.defaultCurrency},
        {"virtualCurrency", &order.virtualCurrency}};
    for (const auto& [name, text] : ids) {
        if (text->size() > OrderBounds::kIdBytes)
            return std::string(name) + " is longer than " + std::to_string(OrderBounds::kIdBytes) +
                   " bytes";
    }
    for (const auto& [name, text] : names) {
        if (text->size() > OrderBounds::kNameBytes)
            return std::string(name) + " is longer than " +
                   std::to_string(OrderBounds::kNameBytes) + " bytes";
    }
    if (order.extInfo.size() > OrderBounds::kExtInfoBytes)
        return "extInfo is longer than " + std::to_string(OrderBounds::kExtInfoBytes) + " bytes";
    if (order.defaultAmountMicro < 0) return "defaultAmountMicro is negative";
    return "";
}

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
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!StoreThread().Drain(timeout)) LOG(WARNING) << "Order store work left unfinished at exit";
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!StoreThread().Stop(std::max(left, std::chrono::milliseconds(0))))
        LOG(WARNING) << "Order store thread still busy at exit; it ends on its own";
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

std::string PlayerFolder() {
    CVorlCore* core = CVorlCore::Instance();
    const std::string separator(1, Platform::PathSeparator());
    const std::string dataFolder = VorlConfigUtils::GetDataFolder();
    // Without a data folder nothing is stored (the file operations refuse
    // an empty path).
    if (dataFolder.empty()) return "";
    const std::string folder =
        dataFolder + separator + core->GetGlobalParams().appId + separator + core->GetUserId();
    if (!UnconsumedOrder::CreateDirs(folder)) LOG(ERROR) << "Cant Create Path: " << folder;
    return folder;
}

std::string OrderFile::Path() const {
    const std::string folder = PlayerFolder();
    // A path built on no folder would name a file at the file system's root.
    if (folder.empty()) return "";
    return folder + Platform::PathSeparator() + name_;
}

namespace {

// What a read of an order file found.
struct Document {
    Json doc;              // null: no usable document
    bool damaged = false;  // there is a file, but no JSON object of a sane size in it
};

// A missing file reads as null; one that cannot be read as well, and says so.
Document DocumentOf(const AtomicFile::Contents& contents, const std::string& path) {
    if (contents.status == Platform::ReadStatus::kUnreadable) {
        LOG(ERROR) << "Cant Read Order File: " << path << ", it is left as it is";
    }
    if (contents.status == Platform::ReadStatus::kTooLarge) return {nullptr, true};
    if (!contents.ok()) return {};
    Json doc = ParseOrDiscarded(contents.text);
    if (!doc.is_object()) return {nullptr, true};
    return {std::move(doc), false};
}

// "20240501T120000.123Z" for a time in milliseconds since 1970 (UTC).
std::string UtcStamp(int64_t unixMs) {
    const int64_t seconds = unixMs / 1000;
    int64_t days = seconds / 86400;
    const int64_t rest = seconds % 86400;
    // The civil date of a day count (proleptic Gregorian calendar).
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
    char text[64];
    std::snprintf(text, sizeof text, "%04lld%02lld%02lldT%02lld%02lld%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60),
                  static_cast<long long>(unixMs % 1000));
    return text;
}

// Moves a damaged order file out of the way, under a name of its own; false
// when it stays where it is.
bool SetAside(const std::string& path) {
    const std::string aside = path + ".damaged-" + UtcStamp(Platform::UnixTime100ns() / 10000);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = attempt == 0 ? aside : aside + "-" + std::to_string(attempt);
        if (Platform::RenameNoReplace(path, name)) {
            LOG(ERROR) << "Damaged Order File Set Aside: " << path << " is kept as " << name
                       << ", a fresh one is started";
            return true;
        }
    }
    LOG(ERROR) << "Damaged Order File Cant Be Set Aside: " << path << ", it is left as it is";
    return false;
}

}  // namespace

std::shared_ptr<Json> OrderFile::Read() const {
    const std::string path = Path();
    Document read = DocumentOf(AtomicFile::Read(path, kMaxBytes), path);
    if (read.damaged) {
        LOG(ERROR) << "Order File Damaged: " << path << ", it is set aside at the next change";
    }
    if (read.doc.is_null()) return nullptr;
    return std::make_shared<Json>(std::move(read.doc));
}

bool OrderFile::Update(const std::function<bool(Json& doc)>& change) const {
    const std::string path = Path();
    std::string text;
    bool stuck = false;
    const AtomicFile::Outcome outcome = AtomicFile::Update(
        path, kMaxBytes,
        [&](const AtomicFile::Contents& contents, std::string& next) {
            Document read = DocumentOf(contents, path);
            if (read.damaged) {
                stuck = !SetAside(path);
                if (stuck) return false;
                read.doc = Json::object();
            }
            // A fresh start is written even when the change asks for nothing.
            if (!change(read.doc) && !read.damaged) return false;
            text = DumpCompact(read.doc);
            next = text;
            return true;
        },
        kMoney);
    switch (outcome) {
        case AtomicFile::Outcome::kWritten:
            LOG(INFO) << writeLabel_ << ForLog(text);
            return true;
        case AtomicFile::Outcome::kUnchanged:
            return !stuck;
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

bool UnconsumedOrder::AddSettledOrder(const OrderInfo& order) const {
    if (order.epicEntitlementId.empty()) return false;
    bool added = false;
    const bool written = file_.Update([&order, &added](Json& doc) {
        if (!doc.is_object()) doc = Json::object();
        if (doc.contains(order.epicEntitlementId)) return false;
        for (const Json& entry : doc) {
            if (TextOr(entry, "orderId") == order.orderId) return false;
        }
        doc[order.epicEntitlementId] = OrderToJson(order);
        added = true;
        return true;
    });
    return written && added;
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

std::set<std::string> UnconsumedOrder::StoredEntitlementIds() const {
    std::set<std::string> ids;
    std::shared_ptr<Json> doc = ReadConfigJson();
    if (!doc || !doc->is_object()) return ids;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        ids.insert(it.key());
    return ids;
}

}  // namespace VorlSdk

// The store of paid orders whose Epic entitlement is not yet redeemed: one
// JSON object per application and user, each member an order named by its
// entitlement id. An order enters it right after its checkout succeeded and
// leaves it once its entitlement is redeemed; an order left behind by a
// crash is found again by the next login's settlement and reported again.
//
// A purchase is money: every change is a read-modify-write under the file's
// lock and an atomic replace that is flushed to the disk before it takes
// the old file's place, so neither a crash nor a power cut loses or tears
// the store. Any thread may call; callers keep the flushed writes off the
// game's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "utils/Json.h"

namespace VorlSdk {

// The order of one purchase.
struct OrderInfo {
    std::string userId;      // the account user id when the order was created
    std::string serverId;    // the game server id then
    std::string gameUserId;  // the game's user id then
    std::string productId;
    std::string channelProductId;  // the Epic offer id
    std::string orderId;           // the publisher's order id
    std::string productName;
    std::string defaultCurrency;
    int64_t defaultAmountMicro = 0;  // the price in micros
    int64_t virtualCoinAmount = 0;
    std::string virtualCurrency;
    std::string extInfo;            // the game's extra information
    std::string epicTransId;        // empty until the checkout succeeded
    std::string epicEntitlementId;  // empty until the checkout succeeded
};

// The largest texts an order record holds, in bytes. A real order's are a
// few dozen; one past these is refused before any money moves, so that no
// reply can grow the files that keep orders past what they can read back.
struct OrderBounds {
    static constexpr size_t kIdBytes = 256;         // the ids, who plays, the offer
    static constexpr size_t kNameBytes = 1024;      // product name and currencies
    static constexpr size_t kExtInfoBytes = 16384;  // the game's extra information
};

// Why `order` is malformed (a text past its bound, a negative price), or
// empty text when it is sound.
std::string OrderProblem(const OrderInfo& order);

// The order as the store writes it: all fourteen members.
Json OrderToJson(const OrderInfo& order);

// An order read back. A missing member, or one of another type, reads as its
// default, so a damaged entry still gives what it holds; `wrongType` is set
// when any member was of another type (or the entry is no object).
OrderInfo OrderFromJson(const Json& entry, bool* wrongType = nullptr);

// The player's folder: data folder / app id / user id, with the app id and
// user id the core holds now; created on the way. Empty text without a data
// folder: nothing is stored then.
std::string PlayerFolder();

// One JSON object of orders in a file of the player's folder. A read is
// bounded, a change is a read-modify-write under the file's lock (across
// processes too) and an atomic replace flushed to the disk. The file holds
// money, so it is never overwritten unseen: one that cannot be read is left
// as it is, and one that is damaged (no JSON object, or larger than any real
// one) is set aside under "<name>.damaged-<UTC time>" for a person to look
// at before a fresh one is started.
class OrderFile {
public:
    // The largest order file read. An order takes about 500 bytes and a
    // store holds the few orders a crash or an outage left behind; a file
    // past this is damaged, and is kept, unread, for a person to look at.
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

    // `writeLabel` starts the log line of each write, the document follows.
    OrderFile(std::string name, std::string writeLabel)
        : name_(std::move(name)), writeLabel_(std::move(writeLabel)) {}

    // The file's full path, with the app id and user id the core holds now;
    // empty text without a data folder (every file operation refuses it).
    std::string Path() const;

    // The document; null when there is no usable file.
    std::shared_ptr<Json> Read() const;

    // Runs a read-modify-write under the file's lock; `change` returns false
    // to leave the file as it is (it gets null for a missing file, and an
    // empty object once a damaged one was set aside). False when a write was
    // wanted and did not happen, or a damaged file could not be set aside.
    bool Update(const std::function<bool(Json& doc)>& change) const;

private:
    const std::string name_;
    const std::string writeLabel_;
};

class UnconsumedOrder {
public:
    static UnconsumedOrder& getInstance();

    // data folder / app id / user id / "UnconsumedOrder", with the app id and
    // user id the core holds now; the folders are created on the way.
    std::string getConfigPath() const;

    // The store document; null when there is no usable file.
    std::shared_ptr<Json> ReadConfigJson() const;
    // Replaces the store with `doc` (null writes nothing).
    void WriteCofnigJson(const std::shared_ptr<Json>& doc) const;

    // Stores the order under its entitlement id, replacing an order of the
    // same id; an order without one is never stored. False when the store
    // could not be written.
    bool AddOrder(const std::shared_ptr<OrderInfo>& order) const;

    // Stores an order the settlement gave an entitlement, unless the store
    // already holds that entitlement or that order (another process settled
    // or stored it meanwhile). True when it was stored now.
    bool AddSettledOrder(const OrderInfo& order) const;

    // The order stored under `entitlementId`, or null. An entry that is
    // damaged still gives an order, partly filled, its entitlement id known.
    std::shared_ptr<OrderInfo> GetOrder(const std::string& entitlementId) const;

    // Removes the order of `entitlementId`. Nothing is written when the
    // store is missing or is no JSON object.
    void RemoveOrder(const std::string& entitlementId) const;

    // The order ids of every stored order.
    std::set<std::string> StoredOrderIds() const;

    // The entitlement ids the store holds orders under.
    std::set<std::string> StoredEntitlementIds() const;

    // Creates `path` and its missing parents; true when it exists afterwards.
    static bool CreateDirs(const std::string& path);

    // Runs `task` on the store's own thread, after every task handed over
    // before it: the flushed writes and the reads of the store stay off the
    // game's thread and in order. When that thread cannot take it (none can
    // be started, or Finish has run), the task runs here and now, since a
    // paid order must be stored whatever the cost.
    void Run(std::function<void()> task) const;

    // Lets the tasks handed over so far finish, then stops the store's
    // thread for good (exit); all within `timeout`. A task still running then
    // is left to end on its own.
    void Finish(std::chrono::milliseconds timeout) const;

private:
    UnconsumedOrder() = default;

    const OrderFile file_{"UnconsumedOrder", "Write OrderData Json Success: "};
};

}  // namespace VorlSdk

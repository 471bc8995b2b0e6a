// What the sandbox remembers across restarts: users, orders with their pay
// reports, and attributions, in an SQLite database in the state folder
// (state.sqlite, write-ahead log). A change writes what changed, not the
// whole state, and the changes of one request go in one transaction.
// Listings read a snapshot of their own, row by row on a connection of
// their own, so a slow reader holds up nobody and never holds the whole
// state in memory.
//
// Not thread safe: the owner serialises all calls but the listings'.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SandboxUtil.h"
#include "SqliteDb.h"

namespace VorlSandbox {

class StateStore {
public:
    // The database at `path`; a state.json of an older sandbox beside it is
    // taken over the first time.
    explicit StateStore(std::string path);

    // Opens the database, making its tables when new. False, with the
    // reason, when it cannot be used, or an older state file beside it is
    // no sandbox state: the sandbox refuses to start rather than lose what
    // a developer may still need.
    bool Open(std::string& error);

    // One request's changes: Begin before the first, Commit after the last
    // (false when they could not be saved), Rollback to forget them.
    bool Begin();
    bool Commit();
    void Rollback();

    // The publisher's user id for an Epic account, made on first sight and
    // the same for ever after (until a reset); nullopt when it cannot be saved.
    std::optional<int64_t> UserIdFor(const std::string& puserId);

    // A new order id, unique also across resets; empty when it cannot be saved.
    std::string NewOrderId();

    bool AddOrder(const Json& order);
    // The order without its pay reports, or nullopt.
    std::optional<Json> FindOrder(const std::string& orderId);
    // Saves a changed order (its pay reports are kept apart); its
    // "epicEntitlementId", once set, credits that entitlement to it.
    bool SaveOrder(const Json& order);
    bool AddPayReport(const std::string& orderId, const Json& report);
    // The order that entitlement `entitlementId` credited, if any.
    std::optional<std::string> OrderCreditedWith(const std::string& entitlementId);

    bool AddAttribution(const Json& record);

    // Forgets everything; false when that could not be saved.
    bool Clear();

    // The saved orders (each with its "payReports") or attributions, one
    // compact JSON text at a time, as they stood when the listing began.
    class Listing {
    public:
        virtual ~Listing() = default;
        // The next entry; false after the last (or when the read failed).
        virtual bool Next(std::string& json) = 0;
    };
    std::unique_ptr<Listing> ListOrders() const;
    std::unique_ptr<Listing> ListAttributions() const;

private:
    bool ImportOlderState(const std::string& file, std::string& error);
    std::optional<int64_t> Counter(const char* name);
    bool SetCounter(const char* name, int64_t value);

    std::string path_;
    SqliteDb db_;
};

}  // namespace VorlSandbox

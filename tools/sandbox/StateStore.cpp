#include "StateStore.h"

#include <cstdio>
#include <filesystem>

#include "Files.h"
#include "utils/Json.h"

namespace VorlSandbox {

namespace {

constexpr int64_t kFirstUserId = 100001;

const char kSchema[] = R"sql(
    PRAGMA journal_mode = WAL;
    PRAGMA synchronous = FULL;
    CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS users(puserId TEXT PRIMARY KEY, userId INTEGER NOT NULL UNIQUE);
    CREATE TABLE IF NOT EXISTS orders(
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        orderId TEXT NOT NULL UNIQUE,
        doc TEXT NOT NULL,
        entitlementId TEXT UNIQUE);
    CREATE TABLE IF NOT EXISTS payReports(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        orderId TEXT NOT NULL,
        doc TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS payReportsOfOrder ON payReports(orderId, id);
    CREATE TABLE IF NOT EXISTS attributions(id INTEGER PRIMARY KEY AUTOINCREMENT, doc TEXT NOT NULL);
)sql";

bool LooksLikeState(const Json& doc) {
    return HasMember(doc, "users", &Json::is_object) &&
           HasMember(doc, "nextUserId", &Json::is_number_integer) &&
           HasMember(doc, "orderSequence", &Json::is_number_integer) &&
           HasMember(doc, "orders", &Json::is_array) &&
           HasMember(doc, "attributions", &Json::is_array);
}

// The entitlement an order is credited with: its "epicEntitlementId" once
// it is fulfilled.
std::optional<std::string> CreditedEntitlement(const Json& order) {
    if (order.value("fulfilled", false) != true) return std::nullopt;
    const std::string entitlement = order.value("epicEntitlementId", "");
    if (entitlement.empty()) return std::nullopt;
    return entitlement;
}

// Reads a table's documents in order from a snapshot: a connection of its
// own, in a read transaction that lasts as long as the listing.
class TableListing : public StateStore::Listing {
public:
    TableListing(const std::string& path, const char* sql) {
        std::string error;
        if (!db_.Open(path, SqliteDb::Mode::kReadWrite, error) || !db_.Exec("BEGIN")) return;
        rows_ = std::make_unique<SqliteStatement>(db_.Prepare(sql));
    }
    ~TableListing() override {
        rows_.reset();
        db_.Exec("COMMIT");
    }

    bool Next(std::string& json) override {
        if (!rows_ || !rows_->Step()) return false;
        json = Complete(*rows_);
        return true;
    }

protected:
    // The entry of the current row.
    virtual std::string Complete(const SqliteStatement& row) { return row.Text(0); }
    SqliteDb db_;

private:
    std::unique_ptr<SqliteStatement> rows_;
};

// Orders, each with its pay reports in the order they came.
class OrderListing final : public TableListing {
public:
    explicit OrderListing(const std::string& path)
        : TableListing(path, "SELECT doc, orderId FROM orders ORDER BY seq") {}

private:
    std::string Complete(const SqliteStatement& row) override {
        Json order = VorlSdk::ParseOrDiscarded(row.Text(0));
        if (!order.is_object()) order = Json::object();
        Json reports = Json::array();
        SqliteStatement query =
            db_.Prepare("SELECT doc FROM payReports WHERE orderId = ? ORDER BY id");
        query.Bind(1, row.Text(1));
        while (query.Step())
            reports.push_back(VorlSdk::ParseOrDiscarded(query.Text(0)));
        order["payReports"] = std::move(reports);
        return Dump(order);
    }
};

}  // namespace

StateStore::StateStore(std::string path) : path_(std::move(path)) {}

bool StateStore::Open(std::string& error) {
    if (!db_.Open(path_, SqliteDb::Mode::kReadWrite, error)) return false;
    if (!db_.Exec(kSchema)) {
        error = path_ + " is not a sandbox state database (" + db_.LastError() +
                "); move it away or delete it";
        return false;
    }
    const std::string older = (std::filesystem::path(path_).parent_path() / "state.json").string();
    std::error_code ec;
    if (std::filesystem::exists(older, ec)) return ImportOlderState(older, error);
    return true;
}

bool StateStore::ImportOlderState(const std::string& file, std::string& error) {
    const auto text = ReadWholeFile(file);
    const Json doc = text ? VorlSdk::ParseOrDiscarded(*text) : Json();
    if (!LooksLikeState(doc)) {
        error = file + " is not a sandbox state file; move it away or delete it";
        return false;
    }
    bool saved = Begin();
    for (const auto& [puserId, userId] : doc["users"].items()) {
        if (!userId.is_number_integer()) continue;
        saved = saved && db_.Prepare("INSERT OR IGNORE INTO users VALUES (?, ?)")
                             .Bind(1, puserId)
                             .Bind(2, userId.get<int64_t>())
                             .Run();
    }
    saved = saved && SetCounter("nextUserId", doc["nextUserId"].get<int64_t>()) &&
            SetCounter("orderSequence", doc["orderSequence"].get<int64_t>());
    for (Json order : doc["orders"]) {
        if (!order.is_object() || !order.contains("orderId") || !order["orderId"].is_string())
            continue;
        const Json reports = order.value("payReports", Json::array());
        order.erase("payReports");
        saved = saved && AddOrder(order);
        for (const Json& report : reports)
            saved = saved && AddPayReport(order["orderId"].get<std::string>(), report);
    }
    for (const Json& record : doc["attributions"])
        saved = saved && AddAttribution(record);
    if (!saved || !Commit()) {
        Rollback();
        error = "cannot take over " + file + ": " + db_.LastError();
        return false;
    }
    // Taken over once: the old file stays beside, renamed.
    std::error_code ec;
    std::filesystem::rename(file, file + ".imported", ec);
    if (ec) {
        error = "cannot rename " + file + " after taking it over: " + ec.message();
        return false;
    }
    std::fprintf(stderr, "vorl-sandbox: took over %s (now %s.imported)\n", file.c_str(),
                 file.c_str());
    return true;
}

bool StateStore::Begin() { return db_.Exec("BEGIN IMMEDIATE"); }

bool StateStore::Commit() { return db_.Exec("COMMIT"); }

void StateStore::Rollback() { db_.Exec("ROLLBACK"); }

std::optional<int64_t> StateStore::Counter(const char* name) {
    SqliteStatement query = db_.Prepare("SELECT value FROM counters WHERE name = ?");
    query.Bind(1, std::string(name));
    if (query.Step()) return query.Integer(0);
    return std::nullopt;
}

bool StateStore::SetCounter(const char* name, int64_t value) {
    return db_.Prepare("INSERT OR REPLACE INTO counters VALUES (?, ?)")
        .Bind(1, std::string(name))
        .Bind(2, value)
        .Run();
}

std::optional<int64_t> StateStore::UserIdFor(const std::string& puserId) {
    SqliteStatement query = db_.Prepare("SELECT userId FROM users WHERE puserId = ?");
    query.Bind(1, puserId);
    if (query.Step()) return query.Integer(0);
    if (query.Failed()) return std::nullopt;
    const int64_t userId = Counter("nextUserId").value_or(kFirstUserId);
    if (!db_.Prepare("INSERT INTO users VALUES (?, ?)").Bind(1, puserId).Bind(2, userId).Run() ||
        !SetCounter("nextUserId", userId + 1)) {
        return std::nullopt;
    }
    return userId;
}

std::string StateStore::NewOrderId() {
    const int64_t sequence = Counter("orderSequence").value_or(0) + 1;
    if (!SetCounter("orderSequence", sequence)) return "";
    // The clock keeps ids apart across resets, the sequence within a millisecond.
    return "SBX" + std::to_string(NowMillis()) + "-" + std::to_string(sequence);
}

bool StateStore::AddOrder(const Json& order) {
    SqliteStatement insert =
        db_.Prepare("INSERT INTO orders(orderId, doc, entitlementId) VALUES (?, ?, ?)");
    insert.Bind(1, order.value("orderId", "")).Bind(2, Dump(order));
    if (const auto entitlement = CreditedEntitlement(order)) {
        insert.Bind(3, *entitlement);
    } else {
        insert.BindNull(3);
    }
    return insert.Run();
}

std::optional<Json> StateStore::FindOrder(const std::string& orderId) {
    SqliteStatement query = db_.Prepare("SELECT doc FROM orders WHERE orderId = ?");
    query.Bind(1, orderId);
    if (!query.Step()) return std::nullopt;
    Json order = VorlSdk::ParseOrDiscarded(query.Text(0));
    if (!order.is_object()) return std::nullopt;
    return order;
}

bool StateStore::SaveOrder(const Json& order) {
    SqliteStatement update =
        db_.Prepare("UPDATE orders SET doc = ?, entitlementId = ? WHERE orderId = ?");
    update.Bind(1, Dump(order));
    if (const auto entitlement = CreditedEntitlement(order)) {
        update.Bind(2, *entitlement);
    } else {
        update.BindNull(2);
    }
    update.Bind(3, order.value("orderId", ""));
    return update.Run();
}

bool StateStore::AddPayReport(const std::string& orderId, const Json& report) {
    return db_.Prepare("INSERT INTO payReports(orderId, doc) VALUES (?, ?)")
        .Bind(1, orderId)
        .Bind(2, Dump(report))
        .Run();
}

std::optional<std::string> StateStore::OrderCreditedWith(const std::string& entitlementId) {
    SqliteStatement query = db_.Prepare("SELECT orderId FROM orders WHERE entitlementId = ?");
    query.Bind(1, entitlementId);
    if (query.Step()) return query.Text(0);
    return std::nullopt;
}

bool StateStore::AddAttribution(const Json& record) {
    return db_.Prepare("INSERT INTO attributions(doc) VALUES (?)").Bind(1, Dump(record)).Run();
}

bool StateStore::Clear() {
    if (!Begin()) return false;
    if (db_.Exec("DELETE FROM counters; DELETE FROM users; DELETE FROM orders; "
                 "DELETE FROM payReports; DELETE FROM attributions;") &&
        Commit()) {
        return true;
    }
    Rollback();
    return false;
}

std::unique_ptr<StateStore::Listing> StateStore::ListOrders() const {
    return std::make_unique<OrderListing>(path_);
}

std::unique_ptr<StateStore::Listing> StateStore::ListAttributions() const {
    return std::make_unique<TableListing>(path_, "SELECT doc FROM attributions ORDER BY id");
}

}  // namespace VorlSandbox

#include "SqliteDb.h"

#include <sqlite3.h>

namespace VorlSandbox {

namespace {
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

bool SqliteDb::Open(const std::string& path, Mode mode, std::string& error) {
    const int flags = (mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY
                                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return true;
}

bool SqliteDb::Exec(const char* sql) {
    return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string SqliteDb::LastError() const {
    return db_ != nullptr ? sqlite3_errmsg(db_) : "no database";
}

}  // namespace VorlSandbox

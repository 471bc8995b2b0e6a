// One connection to an SQLite database file, owned: closed when it goes.
#pragma once

#include <string>

#include "SqliteStatement.h"

namespace VorlSandbox {

class SqliteDb {
public:
    enum class Mode { kReadWrite, kReadOnly };

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens (a read-write connection creates) the file; false with the
    // reason. Waits up to a few seconds for another connection's lock.
    bool Open(const std::string& path, Mode mode, std::string& error);
    bool IsOpen() const { return db_ != nullptr; }

    // Runs SQL text without parameters (schema, pragmas, transactions).
    bool Exec(const char* sql);

    SqliteStatement Prepare(const char* sql) const { return SqliteStatement(db_, sql); }

    // The last failure's text.
    std::string LastError() const;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace VorlSandbox

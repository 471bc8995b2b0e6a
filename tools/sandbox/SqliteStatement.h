// One prepared SQLite statement, owned: finalized when it goes. Values are
// always bound as parameters, so no text from a request ever becomes SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace VorlSandbox {

class SqliteStatement {
public:
    // Prepares `sql` on `db`; Valid() says whether that worked.
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool Valid() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in the SQL text.
    SqliteStatement& Bind(int index, const std::string& text);
    SqliteStatement& Bind(int index, int64_t number);
    SqliteStatement& BindNull(int index);

    // Runs one step: true while a row is there to read; false at the end or
    // on failure (Failed() tells which).
    bool Step();
    bool Failed() const { return failed_; }

    // Runs a statement that yields no rows; true when it succeeded.
    bool Run();

    // Columns of the current row, counting from 0.
    std::string Text(int column) const;
    std::optional<std::string> TextOrNull(int column) const;
    int64_t Integer(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

}  // namespace VorlSandbox

#include "SqliteStatement.h"

#include <sqlite3.h>

namespace VorlSandbox {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        failed_ = true;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(other.stmt_), failed_(other.failed_) {
    other.stmt_ = nullptr;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::string& text) {
    if (stmt_ != nullptr && sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                                SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        failed_ = true;
    }
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t number) {
    if (stmt_ != nullptr && sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) failed_ = true;
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    if (stmt_ != nullptr && sqlite3_bind_null(stmt_, index) != SQLITE_OK) failed_ = true;
    return *this;
}

bool SqliteStatement::Step() {
    if (stmt_ == nullptr || failed_) return false;
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) failed_ = true;
    return false;
}

bool SqliteStatement::Run() {
    while (Step()) {
    }
    return !failed_;
}

std::string SqliteStatement::Text(int column) const {
    return TextOrNull(column).value_or(std::string());
}

std::optional<std::string> SqliteStatement::TextOrNull(int column) const {
    if (stmt_ == nullptr || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return text != nullptr ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

int64_t SqliteStatement::Integer(int column) const {
    return stmt_ != nullptr ? sqlite3_column_int64(stmt_, column) : 0;
}

}  // namespace VorlSandbox

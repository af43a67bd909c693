/*
 * Caches the prepared statements of one connection by their SQL text. Prepare returns a cached
 * statement after resetting it and clearing its bindings, or prepares a new one and keeps it.
 * ResetAll and FinalizeAll act on every kept statement.
 */
#include "collector/store/sqlite_statements.h"

namespace pollwick {

sqlite3_stmt* SqliteStatements::Prepare(sqlite3* db, std::string_view sql) {
  if (const auto found = statements_.find(sql); found != statements_.end()) {
    sqlite3_reset(found->second);
    sqlite3_clear_bindings(found->second);
    return found->second;
  }
  sqlite3_stmt* statement = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and run many times.
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    // The statement may still be set after a failed prepare; finalizing null is harmless.
    sqlite3_finalize(statement);
    return nullptr;
  }
  // The key is a std::string copy of the text, so the caller's buffer may change later.
  statements_.emplace(sql, statement);
  return statement;
}

void SqliteStatements::ResetAll() {
  for (auto& [sql, statement] : statements_) sqlite3_reset(statement);
}

void SqliteStatements::FinalizeAll() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
}

}  // namespace pollwick

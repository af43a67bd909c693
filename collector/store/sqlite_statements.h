// The prepared statements of one SQLite connection, kept while it lives.
#ifndef POLLWICK_COLLECTOR_STORE_SQLITE_STATEMENTS_H_
#define POLLWICK_COLLECTOR_STORE_SQLITE_STATEMENTS_H_

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pollwick {

// Statements are found again by their text, never by where the text lies: a
// buffer that held one statement may later hold another.
class SqliteStatements {
 public:
  SqliteStatements() = default;
  SqliteStatements(const SqliteStatements&) = delete;
  SqliteStatements& operator=(const SqliteStatements&) = delete;
  ~SqliteStatements() { FinalizeAll(); }

  // The statement of `sql` on `db`, reset and with its bindings cleared;
  // null when it cannot be prepared (sqlite3_errmsg(db) tells why). Every
  // call must pass the same `db`.
  sqlite3_stmt* Prepare(sqlite3* db, std::string_view sql);

  // Resets every statement, so that none holds a read snapshot.
  void ResetAll();

  // Finalizes every statement; the connection must do so before it closes.
  void FinalizeAll();

 private:
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_SQLITE_STATEMENTS_H_

#include "collector/store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "collector/store/batch_counters.h"
#include "collector/survey/page_structure.h"

namespace pollwick {
namespace {

constexpr int kSchemaVersion = 2;

// A new database. Counter rows carry their writer's slot (see
// response_store.h); SQLite's writers take turns, so all use slot 0.
constexpr const char* kSchema = R"(
CREATE TABLE responses(
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  page TEXT NOT NULL,
  received_at TEXT NOT NULL,
  remote TEXT NOT NULL,
  user_agent TEXT NOT NULL,
  body BLOB NOT NULL,
  fields TEXT NOT NULL);
CREATE INDEX responses_by_page ON responses(page, seq);
CREATE TABLE texts(
  page TEXT NOT NULL, field TEXT NOT NULL, seq INTEGER NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(page, field, seq)) WITHOUT ROWID;
CREATE TABLE tallies(
  page TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL,
  slot INTEGER NOT NULL, count INTEGER NOT NULL,
  PRIMARY KEY(page, field, value, slot)) WITHOUT ROWID;
CREATE TABLE pages(
  page TEXT NOT NULL, slot INTEGER NOT NULL, responses INTEGER NOT NULL,
  first_at TEXT NOT NULL, last_at TEXT NOT NULL,
  PRIMARY KEY(page, slot)) WITHOUT ROWID;
INSERT INTO schema_version VALUES(2);
)";

// From version 1, whose counters had one row each: they become slot 0.
constexpr const char* kFromVersion1 = R"(
ALTER TABLE tallies RENAME TO tallies_v1;
CREATE TABLE tallies(
  page TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL,
  slot INTEGER NOT NULL, count INTEGER NOT NULL,
  PRIMARY KEY(page, field, value, slot)) WITHOUT ROWID;
INSERT INTO tallies SELECT page, field, value, 0, count FROM tallies_v1;
DROP TABLE tallies_v1;
ALTER TABLE pages RENAME TO pages_v1;
CREATE TABLE pages(
  page TEXT NOT NULL, slot INTEGER NOT NULL, responses INTEGER NOT NULL,
  first_at TEXT NOT NULL, last_at TEXT NOT NULL,
  PRIMARY KEY(page, slot)) WITHOUT ROWID;
INSERT INTO pages SELECT page, 0, responses, first_at, last_at FROM pages_v1;
DROP TABLE pages_v1;
INSERT INTO schema_version VALUES(2);
)";

constexpr std::int64_t kSlot = 0;

// Takes group and other access away from `file`, if it is there.
void Tighten(const std::string& file) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0 || (status.st_mode & 077) == 0) return;
  if (chmod(file.c_str(), status.st_mode & 07700) != 0) {
    throw StoreError("cannot make " + file +
                     " private: " + std::strerror(errno));
  }
}

// The database and the files SQLite keeps beside it are readable by their
// owner alone: they hold names, e-mail and IP addresses. SQLite makes its
// -wal and -shm files with the database's mode, so a database made 0600
// keeps them private; the files of a laxer older start are tightened.
void MakePrivate(const std::string& path) {
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST) {
    throw StoreError("cannot create " + path + ": " + std::strerror(errno));
  }
  if (fd >= 0) close(fd);
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    Tighten(file);
  }
}

}  // namespace

// One SQLite connection with its prepared statements, used by one thread at
// a time.
class SqliteStore::Connection {
 public:
  explicit Connection(const std::string& path) {
    const int opened = sqlite3_open_v2(
        path.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (opened != SQLITE_OK) {
      const std::string message =
          db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Two processes on one file wait for each other's commits.
    sqlite3_busy_timeout(db_, 10000);
    Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  }
  ~Connection() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  void Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw StoreError("database: " + text);
    }
  }

  // A prepared statement, reset and with its bindings cleared.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt*& statement = statements_[sql];
    if (!statement) {
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT,
                             &statement, nullptr) != SQLITE_OK) {
        Fail();
      }
    } else {
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    }
    return statement;
  }

  void Bind(sqlite3_stmt* statement, int index, std::string_view text) {
    if (sqlite3_bind_text(statement, index, text.data(),
                          static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
  }
  void BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
    if (sqlite3_bind_blob(statement, index, bytes.data(),
                          static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
  }
  void Bind(sqlite3_stmt* statement, int index, std::int64_t number) {
    if (sqlite3_bind_int64(statement, index, number) != SQLITE_OK) Fail();
  }

  // Steps once: true with a row, false when done.
  bool Step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail();
  }

  [[noreturn]] void Fail() { throw StoreError(Error()); }
  std::string Error() const {
    return std::string("database: ") + sqlite3_errmsg(db_);
  }

  sqlite3* db() const { return db_; }

  // Resets every statement, so that none holds a read snapshot while the
  // connection waits idle: a snapshot held would keep the log from ever
  // being folded back into the database.
  void Clear() {
    for (auto& [sql, statement] : statements_) sqlite3_reset(statement);
  }

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;
};

namespace {

std::string Column(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_blob(statement, column);
  return text ? std::string(static_cast<const char*>(text),
                            sqlite3_column_bytes(statement, column))
              : std::string();
}

// Reads rows of (seq, id, received_at, fields).
std::vector<StoredResponse> ReadResponses(sqlite3_stmt* statement,
                                          auto& connection) {
  std::vector<StoredResponse> rows;
  while (connection->Step(statement)) {
    rows.push_back({sqlite3_column_int64(statement, 0), Column(statement, 1),
                    Column(statement, 2), DecodeFields(Column(statement, 3))});
  }
  return rows;
}

}  // namespace

SqliteStore::SqliteStore(std::string path) : path_(std::move(path)) {
  MakePrivate(path_);
  writer_ = std::make_unique<Connection>(path_);
  Connection& db = *writer_;
  db.Execute("BEGIN IMMEDIATE");
  try {
    db.Execute(
        "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT "
        "NULL)");
    sqlite3_stmt* version =
        db.Prepare("SELECT max(version) FROM schema_version");
    db.Step(version);
    const bool empty = sqlite3_column_type(version, 0) == SQLITE_NULL;
    const std::int64_t found = sqlite3_column_int64(version, 0);
    sqlite3_reset(version);
    if (empty) {
      db.Execute(kSchema);
    } else if (found > kSchemaVersion) {
      throw StoreError(path_ + " was made by a newer pollwick (schema " +
                       std::to_string(found) + ")");
    } else if (found == 1) {
      db.Execute(kFromVersion1);
    }
    db.Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

SqliteStore::~SqliteStore() = default;

void SqliteStore::Add(std::span<const NewResponse> batch) {
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  db.Execute("BEGIN IMMEDIATE");
  try {
    BatchCounters counters;
    for (const NewResponse& response : batch) {
      sqlite3_stmt* insert = db.Prepare(
          "INSERT INTO responses(id, page, received_at, remote, user_agent, "
          "body, fields) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO "
          "NOTHING");
      db.Bind(insert, 1, response.id);
      db.Bind(insert, 2, response.page);
      db.Bind(insert, 3, response.received_at);
      db.Bind(insert, 4, response.remote);
      db.Bind(insert, 5, response.user_agent);
      db.BindBlob(insert, 6, response.body);
      db.Bind(insert, 7, EncodeFields(response.fields));
      db.Step(insert);
      if (sqlite3_changes(db.db()) == 0) continue;  // stored before
      const std::int64_t seq = sqlite3_last_insert_rowid(db.db());
      for (const FormField& text : response.texts) {
        sqlite3_stmt* add = db.Prepare(
            "INSERT INTO texts(page, field, seq, value) VALUES(?, ?, ?, ?) "
            "ON CONFLICT DO NOTHING");
        db.Bind(add, 1, response.page);
        db.Bind(add, 2, text.name);
        db.Bind(add, 3, seq);
        db.Bind(add, 4, text.value);
        db.Step(add);
      }
      counters.Add(response);
    }
    for (const auto& [key, count] : counters.tallies) {
      sqlite3_stmt* tally = db.Prepare(
          "INSERT INTO tallies(page, field, value, slot, count) VALUES(?, ?, "
          "?, ?, ?) ON CONFLICT(page, field, value, slot) DO UPDATE SET "
          "count = count + excluded.count");
      db.Bind(tally, 1, key.first);
      db.Bind(tally, 2, key.second.field);
      db.Bind(tally, 3, key.second.value);
      db.Bind(tally, 4, kSlot);
      db.Bind(tally, 5, count);
      db.Step(tally);
    }
    for (const auto& [name, change] : counters.pages) {
      sqlite3_stmt* page = db.Prepare(
          "INSERT INTO pages(page, slot, responses, first_at, last_at) "
          "VALUES(?, ?, ?, ?, ?) ON CONFLICT(page, slot) DO UPDATE SET "
          "responses = responses + excluded.responses, first_at = "
          "min(first_at, excluded.first_at), last_at = max(last_at, "
          "excluded.last_at)");
      db.Bind(page, 1, name);
      db.Bind(page, 2, kSlot);
      db.Bind(page, 3, change.responses);
      db.Bind(page, 4, change.first_at);
      db.Bind(page, 5, change.last_at);
      db.Step(page);
    }
    db.Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

ConnectionPool<SqliteStore::Connection>::Loan SqliteStore::Borrow() {
  return readers_.Borrow(
      [this] { return std::make_unique<Connection>(path_); });
}

std::vector<PageSummary> SqliteStore::Pages() {
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT page, sum(responses), min(first_at), max(last_at) FROM pages "
      "GROUP BY page ORDER BY page");
  std::vector<PageSummary> pages;
  while (db->Step(select)) {
    pages.push_back({Column(select, 0), sqlite3_column_int64(select, 1),
                     Column(select, 2), Column(select, 3)});
  }
  return pages;
}

PageSummary SqliteStore::Summary(std::string_view page) {
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT sum(responses), min(first_at), max(last_at) FROM pages WHERE "
      "page = ?");
  db->Bind(select, 1, page);
  PageSummary summary;
  summary.page = std::string(page);
  if (db->Step(select)) {
    summary.responses = sqlite3_column_int64(select, 0);
    summary.first_at = Column(select, 1);
    summary.last_at = Column(select, 2);
  }
  return summary;
}

std::map<TallyKey, std::int64_t> SqliteStore::Tallies(std::string_view page) {
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT field, value, sum(count) FROM tallies WHERE page = "
      "? GROUP BY field, value");
  db->Bind(select, 1, page);
  std::map<TallyKey, std::int64_t> tallies;
  while (db->Step(select)) {
    tallies[{Column(select, 0), Column(select, 1)}] =
        sqlite3_column_int64(select, 2);
  }
  return tallies;
}

std::vector<StoredResponse> SqliteStore::ResponsesAfter(std::string_view page,
                                                        std::int64_t after,
                                                        int limit) {
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT seq, id, received_at, fields FROM responses WHERE page = ? AND "
      "seq > ? ORDER BY seq LIMIT ?");
  db->Bind(select, 1, page);
  db->Bind(select, 2, after);
  db->Bind(select, 3, std::int64_t{limit});
  return ReadResponses(select, db);
}

std::vector<StoredResponse> SqliteStore::ResponsesBefore(std::string_view page,
                                                         std::int64_t before,
                                                         int limit) {
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT seq, id, received_at, fields FROM responses WHERE page = ? AND "
      "seq < ? ORDER BY seq DESC LIMIT ?");
  db->Bind(select, 1, page);
  db->Bind(select, 2, before);
  db->Bind(select, 3, std::int64_t{limit});
  return ReadResponses(select, db);
}

std::vector<TextAnswer> SqliteStore::TextsBefore(std::string_view page,
                                                 std::string_view field,
                                                 std::int64_t before,
                                                 int limit) {
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT seq, value FROM texts WHERE page = ? AND field = ? AND seq < ? "
      "ORDER BY seq DESC LIMIT ?");
  db->Bind(select, 1, page);
  db->Bind(select, 2, field);
  db->Bind(select, 3, before);
  db->Bind(select, 4, std::int64_t{limit});
  std::vector<TextAnswer> texts;
  while (db->Step(select)) {
    texts.push_back({sqlite3_column_int64(select, 0), Column(select, 1)});
  }
  return texts;
}

std::string SqliteStore::KeptToken(std::string_view fresh) {
  const std::string file = path_ + ".token";
  // Written whole under another name, then linked into place: a second
  // process starting at the same moment reads the first one's token.
  const std::string draft = file + ".new" + std::to_string(getpid());
  const int fd = open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    throw StoreError("cannot write " + draft + ": " + std::strerror(errno));
  }
  const std::string line = std::string(fresh) + "\n";
  const bool written = write(fd, line.data(), line.size()) ==
                           static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  close(fd);
  const int linked = written ? link(draft.c_str(), file.c_str()) : -1;
  const int link_error = errno;
  unlink(draft.c_str());
  if (!written || (linked != 0 && link_error != EEXIST)) {
    throw StoreError("cannot write " + file + ": " +
                     std::strerror(written ? link_error : EIO));
  }
  if (linked == 0) return std::string(fresh);
  Tighten(file);
  std::ifstream in(file, std::ios::binary);
  std::string kept(std::istreambuf_iterator<char>(in), {});
  kept = std::string(TrimBlanks(kept.substr(0, kept.find('\n'))));
  if (!in.good() && !in.eof()) {
    throw StoreError("cannot read " + file);
  }
  if (kept.empty()) throw StoreError(file + " holds no token");
  return kept;
}

}  // namespace pollwick

/*
 * Keeps survey responses in one SQLite file. The constructor makes the file private, then creates
 * or upgrades the schema to kSchemaVersion in one write transaction. Writes go through the single
 * writer connection under writer_mutex_; reads borrow pooled reader connections. A stored response
 * adds a row, text rows, packed facts in its page's block, choice lists and counter deltas;
 * deleting or revising takes these away in the same order. The writer's caches of key ids, open
 * blocks and logged fingerprints mirror the database and are cleared whenever a transaction rolls
 * back. The file also holds the notify outbox, whose rows are leased by time, and a token file
 * beside it.
 */
#include "collector/store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "collector/store/batch_counters.h"
#include "collector/store/legacy_facts.h"
#include "collector/store/required_text.h"
#include "collector/store/response_facts.h"
#include "collector/store/sqlite_statements.h"
#include "collector/store/tallies.h"
#include "collector/survey/access_token.h"
#include "collector/survey/page_structure.h"

namespace pollwick {
namespace {

// New databases are made at this version and older ones are brought up to it; a file whose
// schema_version holds more is refused.
constexpr int kSchemaVersion = 7;

// The tables each later version added, made for a new database and by the
// step that brings an older one up to that version.
//
// Version 3: the facts of the responses (see kSchema).
constexpr const char* kFactTables = R"(
CREATE TABLE answer_keys(
  id INTEGER PRIMARY KEY, page TEXT NOT NULL, field TEXT NOT NULL,
  value TEXT NOT NULL, UNIQUE(page, field, value));
CREATE TABLE fact_blocks(
  id INTEGER PRIMARY KEY, page TEXT NOT NULL, first_seq INTEGER NOT NULL,
  last_seq INTEGER NOT NULL, min_at INTEGER NOT NULL, max_at INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX fact_blocks_by_seq ON fact_blocks(page, first_seq);
CREATE INDEX fact_blocks_by_first ON fact_blocks(page, min_at);
CREATE INDEX fact_blocks_by_last ON fact_blocks(page, max_at);
CREATE TABLE choices(
  key INTEGER NOT NULL, first_seq INTEGER NOT NULL, seqs BLOB NOT NULL,
  PRIMARY KEY(key, first_seq)) WITHOUT ROWID;
CREATE TABLE quarters(
  page TEXT NOT NULL, quarter INTEGER NOT NULL, slot INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY(page, quarter, slot)) WITHOUT ROWID;
CREATE TABLE kept_pages(page TEXT PRIMARY KEY, bytes BLOB NOT NULL);
)";
// Version 4: each page's settings, and the fingerprints of the posts of the
// last minutes (response_store.h), a table by fingerprint until version 6.
constexpr const char* kSettingsTables = R"(
CREATE TABLE page_settings(
  page TEXT PRIMARY KEY, open INTEGER NOT NULL, closes_at TEXT,
  closes_after INTEGER, one_per_browser INTEGER NOT NULL,
  thank_you TEXT NOT NULL, notify_url TEXT,
  notify_secret TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE recent_posts(
  fingerprint TEXT PRIMARY KEY, at INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX recent_posts_by_time ON recent_posts(at);
)";
// Version 5: the notify outbox (notify_outbox.h), its times in unix
// milliseconds; a row is leased by moving its due_at past the lease, and
// the lease is named by that time. notify_status holds each page's last
// delivery's status.
constexpr const char* kOutboxTables = R"(
CREATE TABLE notify_outbox(
  id INTEGER PRIMARY KEY, response_id TEXT NOT NULL, page TEXT NOT NULL,
  created_at INTEGER NOT NULL, due_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL);
CREATE INDEX notify_outbox_due ON notify_outbox(due_at);
CREATE INDEX notify_outbox_page ON notify_outbox(page);
CREATE TABLE notify_status(
  page TEXT PRIMARY KEY, status TEXT NOT NULL) WITHOUT ROWID;
)";
// Version 6: the fingerprints become a log, appended in commit order and
// searched through memory (recent_posts.h). Those of the last minutes
// before the step are not carried over. AUTOINCREMENT: a row number is
// never given twice, even once the sweep emptied the table, so a writer
// that read up to a row misses none after it.
constexpr const char* kPostLog = R"(
DROP TABLE recent_posts;
CREATE TABLE recent_posts(
  id INTEGER PRIMARY KEY AUTOINCREMENT, fingerprint TEXT NOT NULL,
  at INTEGER NOT NULL);
)";
// Version 7: one response per page load, and its revisions
// (response_store.h). A response keeps its revision, 1 for its first
// answers, and the page load it came from, null for a post without one;
// a page has at most one response per load. `revisions` holds the answers
// a response held before each change, by its id and the revision they
// were; the facts, texts, choices and counters hold the latest revision
// only, and a response leaves with its revisions. The settings' columns
// of this version are null in a row saved before it: the setting's
// default. `settings` holds what every process on the file shares: the
// form secret, made by this step.
constexpr const char* kRevisionTables = R"(
ALTER TABLE responses ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;
ALTER TABLE responses ADD COLUMN load_id TEXT;
CREATE UNIQUE INDEX responses_by_load ON responses(page, load_id);
CREATE TABLE revisions(
  id TEXT NOT NULL, revision INTEGER NOT NULL, received_at TEXT NOT NULL,
  remote TEXT NOT NULL, user_agent TEXT NOT NULL, body BLOB NOT NULL,
  fields TEXT NOT NULL, PRIMARY KEY(id, revision));
ALTER TABLE page_settings ADD COLUMN language TEXT;
ALTER TABLE page_settings ADD COLUMN as_written INTEGER;
ALTER TABLE page_settings ADD COLUMN allow_changes INTEGER;
ALTER TABLE page_settings ADD COLUMN kiosk INTEGER;
ALTER TABLE page_settings ADD COLUMN change_minutes INTEGER;
ALTER TABLE page_settings ADD COLUMN required TEXT;
CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL)
  WITHOUT ROWID;
)";

// A new database. Counter rows carry their writer's slot (see
// response_store.h); SQLite's writers take turns, so all use slot 0. The
// facts of the responses (response_facts.h) come in blocks (fact_blocks.h)
// that the writer fills commit by commit: SQLite's one writer takes the
// seqs in order, so blocks never overlap and, by first_seq, list a page's
// responses in order;
// `answer_keys` gives the ids its facts name, and `choices` lists, per
// answer counted by value, the responses that gave it: a row per answer
// and commit, its seqs as varint steps from first_seq, so that a commit of
// many responses adds a few rows rather than several per response.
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
  PRIMARY KEY(page, slot)) WITHOUT ROWID;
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

// From version 2: the tables of facts; the times of the first and last
// response come from the facts, which deleting keeps right. The facts
// themselves are written by UpgradeFacts.
constexpr const char* kFromVersion2 = R"(
ALTER TABLE pages DROP COLUMN first_at;
ALTER TABLE pages DROP COLUMN last_at;
)";

// Reads sum over slots, so rows of any other slot still count.
constexpr std::int64_t kSlot = 0;

// Takes group and other access away from `file`, if it is there.
void Tighten(const std::string& file) {
  struct stat status;
  // The bits 077 are group and other permissions; an absent file (stat fails) or one without them
  // is left as it is.
  if (stat(file.c_str(), &status) != 0 || (status.st_mode & 077) == 0) return;
  // The mask 07700 keeps the owner's bits and the set-id and sticky bits; e.g. 0644 becomes 0600.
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
  // O_EXCL creates the file 0600 only when it is absent; an existing file fails with EEXIST and is
  // tightened below instead.
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST) {
    throw StoreError("cannot create " + path + ": " + std::strerror(errno));
  }
  // Only the creation matters here; SQLite opens the file itself later.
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
    // NOMUTEX: the connection does no locking of its own, which is why each one serves one thread
    // at a time.
    const int opened = sqlite3_open_v2(
        path.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (opened != SQLITE_OK) {
      // A failed open can still leave a handle, whose message is more specific than the code's; it
      // must be closed all the same.
      const std::string message =
          db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + message);
    }
    // Step tests only SQLITE_ROW and SQLITE_DONE, which are the same with extended codes on.
    sqlite3_extended_result_codes(db_, 1);
    // Two processes on one file wait for each other's commits.
    sqlite3_busy_timeout(db_, 10000);
    // WAL lets readers go on while a writer commits; synchronous=FULL syncs the log at each commit
    // so a committed response is durable.
    Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  }
  // Finalizing comes first because sqlite3_close will not close a connection that still has
  // unfinalized statements.
  ~Connection() {
    statements_.FinalizeAll();
    sqlite3_close(db_);
  }

  // Runs one or more statements separated by semicolons, as the schema texts need; any failure
  // throws StoreError with SQLite's message.
  void Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      // SQLite allocates the message, which only sqlite3_free may release.
      const std::string text = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw StoreError("database: " + text);
    }
  }

  // A prepared statement, reset and with its bindings cleared.
  sqlite3_stmt* Prepare(std::string_view sql) {
    sqlite3_stmt* statement = statements_.Prepare(db_, sql);
    // Fail throws with sqlite3_errmsg, which the failed prepare left on the connection.
    if (!statement) Fail();
    return statement;
  }

  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may end before the statement
  // steps.
  void Bind(sqlite3_stmt* statement, int index, std::string_view text) {
    if (sqlite3_bind_text(statement, index, text.data(),
                          static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
  }
  // Bound as a blob, so the bytes are stored exactly as given and not treated as text.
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
    // Any other result throws; the statement then stays in that state until its text is prepared
    // again, which resets it.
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
  void Clear() { statements_.ResetAll(); }

 private:
  sqlite3* db_ = nullptr;
  SqliteStatements statements_;
};

namespace {

// Reads through sqlite3_column_blob so that text and blobs both come back byte for byte; NULL or a
// zero-length value gives an empty string.
std::string Column(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_blob(statement, column);
  return text ? std::string(static_cast<const char*>(text),
                            sqlite3_column_bytes(statement, column))
              : std::string();
}

// The view points into SQLite's buffer and is valid only until the statement next steps, resets or
// is finalized.
std::string_view ColumnView(sqlite3_stmt* statement, int column) {
  const auto* bytes = sqlite3_column_blob(statement, column);
  return bytes ? std::string_view(static_cast<const char*>(bytes),
                                  sqlite3_column_bytes(statement, column))
               : std::string_view();
}

// A NULL column reads as 0.
std::int64_t Int(sqlite3_stmt* statement, int column) {
  return sqlite3_column_int64(statement, column);
}

// What a read of a response selects, in the order ReadResponse takes.
#define POLLWICK_RESPONSE_COLUMNS \
  "seq, id, received_at, fields, remote, user_agent, revision"

// A row of POLLWICK_RESPONSE_COLUMNS.
StoredResponse ReadResponse(sqlite3_stmt* statement) {
  // The fields are decoded straight from SQLite's buffer; the last member, the earlier revisions,
  // starts empty and only the callers that need it fill it.
  return {Int(statement, 0),    Column(statement, 1),
          Column(statement, 2), DecodeFields(ColumnView(statement, 3)),
          Column(statement, 4), Column(statement, 5),
          Int(statement, 6),    {}};
}

// Whether `response` holds the search in one of `fields`.
bool Found(const StoredResponse& response, const std::string& search,
           const std::set<std::string, std::less<>>& fields) {
  // An empty search matches every response; otherwise only the fields named in `fields` are
  // searched, each with ContainsFolded.
  if (search.empty()) return true;
  return std::any_of(response.fields.begin(), response.fields.end(),
                     [&](const FormField& field) {
                       return fields.contains(field.name) &&
                              ContainsFolded(field.value, search);
                     });
}

// The size of a chunk everywhere below: an upgrade's commits, the texts read in one round and each
// read of ForEachResponse.
constexpr int kChunk = 500;

// Thrown whenever ForEachItem cannot read a block's data to its end.
[[noreturn]] void BrokenBlock() {
  throw StoreError("database: a block of facts is broken");
}

// Ascending seqs as varint steps from `first`, and back.
std::string EncodeSeqs(std::int64_t first,
                       const std::vector<std::int64_t>& seqs) {
  // Each seq is written as its distance from the one before, the first as its distance from
  // `first`; e.g. first 100 and seqs 100, 103, 110 give varints 0, 3, 7.
  std::string bytes;
  for (const std::int64_t seq : seqs) {
    // The seqs must ascend and start at or after `first`, so every step is zero or more.
    facts_internal::AppendVarint(bytes,
                                 static_cast<std::uint64_t>(seq - first));
    first = seq;
  }
  return bytes;
}

std::vector<std::int64_t> DecodeSeqs(std::int64_t first,
                                     std::string_view bytes) {
  std::vector<std::int64_t> seqs;
  // The inverse of EncodeSeqs: each varint is added to the running seq, so 100 with 0, 3, 7 gives
  // back 100, 103, 110.
  for (std::size_t at = 0; at < bytes.size();) {
    first += static_cast<std::int64_t>(facts_internal::Varint(bytes, at));
    // Varint leaves `at` at npos when the bytes end inside a number; that partial tail gives no
    // seq.
    if (at == std::string_view::npos) break;
    seqs.push_back(first);
  }
  return seqs;
}

// The outbox's clock: this machine's, as every process on the file is here.
std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SqliteStore::SqliteStore(std::string path) : path_(std::move(path)) {
  // Runs before SQLite opens the path, so a new database is created 0600 and never with SQLite's
  // own mode.
  MakePrivate(path_);
  writer_ = std::make_unique<Connection>(path_);
  Connection& db = *writer_;
  // What a deletion frees is overwritten with zeros, whatever this build
  // of SQLite does by default.
  db.Execute("PRAGMA secure_delete=ON");
  // BEGIN IMMEDIATE takes the write lock before the version is read, so two processes starting
  // together cannot both find an empty or old schema and both build or upgrade it.
  db.Execute("BEGIN IMMEDIATE");
  try {
    db.Execute(
        "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT "
        "NULL)");
    // max() over an empty table still gives one row, holding NULL: that marks a new database.
    sqlite3_stmt* version =
        db.Prepare("SELECT max(version) FROM schema_version");
    db.Step(version);
    const bool empty = sqlite3_column_type(version, 0) == SQLITE_NULL;
    const std::int64_t found = sqlite3_column_int64(version, 0);
    // Reset at once so this statement holds no read of its own through the upgrade steps.
    sqlite3_reset(version);
    // Each step appends a row rather than replacing one; max(version) is the current version.
    const auto mark = [&db](int number) {
      db.Execute(
          ("INSERT INTO schema_version VALUES(" + std::to_string(number) + ")")
              .c_str());
    };
    // A new database gets every table of every version at once, and only the final version is
    // marked.
    if (empty) {
      db.Execute(kSchema);
      db.Execute(kFactTables);
      db.Execute(kSettingsTables);
      db.Execute(kOutboxTables);
      db.Execute(kPostLog);
      db.Execute(kRevisionTables);
      MakeFormSecret(db);
      mark(kSchemaVersion);
    } else if (found > kSchemaVersion) {
      throw StoreError(path_ + " was made by a newer pollwick (schema " +
                       std::to_string(found) + ")");
    } else if (found < kSchemaVersion) {
      // kFromVersion1 marks version 2 itself, in its last statement.
      if (found == 1) db.Execute(kFromVersion1);
      if (found <= 2) {
        db.Execute(kFromVersion2);
        db.Execute(kFactTables);
        mark(3);
        // Needs the fact tables just made, and reads the responses of version 2 before the index
        // on them is dropped.
        UpgradeFacts(db);
        // A page's responses are found through its facts now.
        db.Execute("DROP INDEX responses_by_page");
      }
      if (found <= 3) {
        db.Execute(kSettingsTables);
        mark(4);
      }
      if (found <= 4) {
        db.Execute(kOutboxTables);
        mark(5);
      }
      if (found <= 5) {
        db.Execute(kPostLog);
        mark(6);
      }
      // No file below kSchemaVersion has the revision tables yet, so this step runs for each of
      // them.
      db.Execute(kRevisionTables);
      MakeFormSecret(db);
      mark(7);
    }
    // Read back whether this start or an earlier one made it, so every process on the file uses
    // the same secret.
    sqlite3_stmt* secret =
        db.Prepare("SELECT value FROM settings WHERE name = 'form_secret'");
    if (!db.Step(secret)) throw StoreError(path_ + " holds no form secret");
    form_secret_ = Column(secret, 0);
    sqlite3_reset(secret);
    db.Execute("COMMIT");
  } catch (...) {
    // ROLLBACK's own result is ignored, so the error rethrown is the one that stopped the upgrade.
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    // The upgrade may have cached key ids and open blocks that the rollback took out of the
    // database.
    key_ids_.clear();
    open_blocks_.clear();
    throw;
  }
}

// Defined here, where Connection is complete, since std::unique_ptr needs its full type to destroy
// it.
SqliteStore::~SqliteStore() = default;

// The facts of the responses of version 2, and the counters of keys that
// version did not have (see legacy_facts.h).
void SqliteStore::UpgradeFacts(Connection& db) {
  std::vector<std::string> pages;
  // All pages are listed before any other query runs, and this statement is stepped to its end.
  sqlite3_stmt* select = db.Prepare("SELECT DISTINCT page FROM responses");
  while (db.Step(select)) pages.push_back(Column(select, 0));
  for (const std::string& page : pages) {
    std::set<TallyKey> keys;
    // The counters and text fields of version 2 tell LegacyPage which keys that version counted.
    select = db.Prepare("SELECT field, value FROM tallies WHERE page = ?");
    db.Bind(select, 1, page);
    while (db.Step(select)) keys.insert({Column(select, 0), Column(select, 1)});
    std::set<std::string> text_fields;
    select = db.Prepare("SELECT DISTINCT field FROM texts WHERE page = ?");
    db.Bind(select, 1, page);
    while (db.Step(select)) text_fields.insert(Column(select, 0));
    const LegacyPage legacy(keys, text_fields);

    BatchCounters counters;
    Choices choices;
    Blocks blocks;
    int listed = 0;
    sqlite3_stmt* rows = db.Prepare(
        "SELECT seq, received_at, fields FROM responses WHERE page = ? "
        "ORDER BY seq");
    db.Bind(rows, 1, page);
    while (db.Step(rows)) {
      NewResponse response;
      response.page = page;
      response.received_at = Column(rows, 1);
      // Version 2 kept no facts, so each response's tallies are rebuilt from its stored fields by
      // the legacy rules.
      response.tallies = legacy.Tallies(DecodeFields(ColumnView(rows, 2)));
      // The response keeps its existing seq, so its facts name the row it came from.
      AddFacts(db, response, Int(rows, 0), choices, blocks);
      counters.Add(response);
      if (++listed % kChunk == 0) {  // as commits of kChunk would have
        WriteBlocks(db, blocks);
        WriteChoices(db, choices);
        blocks.clear();
        choices.clear();
      }
    }
    // The tail of fewer than kChunk responses is written as one more commit would have been.
    WriteBlocks(db, blocks);
    WriteChoices(db, choices);
    KeepOldCounts(counters, keys);
    // WriteCounters adds onto whatever rows are already there rather than replacing them.
    WriteCounters(db, counters);
  }
}

std::int64_t SqliteStore::KeyId(Connection& db, const std::string& page,
                                const TallyKey& key) {
  // The cache is per page; operator[] makes an empty one for a page seen first.
  auto& kept_ids = key_ids_[page];
  if (const auto kept = kept_ids.find(key); kept != kept_ids.end()) {
    return kept->second;
  }
  // DO NOTHING leaves a key that already exists, perhaps written by another process, and the
  // select below finds its id either way.
  sqlite3_stmt* insert = db.Prepare(
      "INSERT INTO answer_keys(page, field, value) VALUES(?, ?, ?) ON "
      "CONFLICT DO NOTHING");
  db.Bind(insert, 1, page);
  db.Bind(insert, 2, key.field);
  db.Bind(insert, 3, key.value);
  db.Step(insert);
  sqlite3_stmt* select = db.Prepare(
      "SELECT id FROM answer_keys WHERE page = ? AND field = ? AND value = ?");
  db.Bind(select, 1, page);
  db.Bind(select, 2, key.field);
  db.Bind(select, 3, key.value);
  // The select must find the key just inserted or kept; no row is an error.
  if (!db.Step(select)) db.Fail();
  const std::int64_t id = Int(select, 0);
  sqlite3_reset(select);
  // Kept at once: a rolled-back transaction clears them all, as ids of
  // its keys may be given again to other keys.
  kept_ids.emplace(key, id);
  return id;
}

void SqliteStore::AddFacts(Connection& db, const NewResponse& response,
                           std::int64_t seq, Choices& choices, Blocks& blocks) {
  // Each fact item carries the response's time as unix seconds; a time that does not parse stops
  // the whole batch.
  const std::optional<std::int64_t> at = UnixSeconds(response.received_at);
  if (!at) throw StoreError("not a time: " + response.received_at);
  std::vector<Fact> facts;
  // Each tally of the response becomes a fact of key id and count.
  for (const auto& [key, count] : response.tallies) {
    const std::int64_t id = KeyId(db, response.page, key);
    facts.push_back({id, count});
    // Keys whose value begins with '=' are answers counted by value, so the response's seq joins
    // that key's choice list.
    if (key.value.starts_with('=')) choices[id].push_back(seq);
  }
  // One block per page collects the batch's items; operator[] starts an empty one.
  NewBlock& block = blocks[response.page];
  // An empty block takes its first seq and its time range from this response.
  if (block.data.empty()) {
    block.first = seq;
    block.min_at = block.max_at = *at;
  }
  block.last = seq;
  block.min_at = std::min(block.min_at, *at);
  block.max_at = std::max(block.max_at, *at);
  // Items are appended in the order of their seqs, which the walks and the lookups by seq rely on.
  block.data += FactItemBytes(seq, FactPayload(*at, EncodeFacts(facts)));
}

// WriteBlocks compares this with its open block to learn whether the page got a newer block, maybe
// from another process, since the open one was written.
std::int64_t SqliteStore::LastBlock(Connection& db, std::string_view page) {
  sqlite3_stmt* select =
      db.Prepare("SELECT max(first_seq) FROM fact_blocks WHERE page = ?");
  db.Bind(select, 1, page);
  const std::int64_t first = db.Step(select) ? Int(select, 0) : -1;
  sqlite3_reset(select);  // a statement left open keeps an old snapshot
  return first;
}

// For each page of the batch, appends its items to the page's open block while that block is under
// kBlockBytes and still the page's last; otherwise the items become a new block, which is then the
// open one.
void SqliteStore::WriteBlocks(Connection& db, const Blocks& blocks) {
  for (const auto& [page, added] : blocks) {
    auto open = open_blocks_.find(page);
    // The size is checked before appending, so a block can grow past kBlockBytes by one commit's
    // items.
    if (open != open_blocks_.end() &&
        open->second.block.data.size() < kBlockBytes &&
        LastBlock(db, page) == open->second.block.first) {
      // The page's last block takes the commit's items too. (Another
      // process on the file may have written a block since.)
      NewBlock& block = open->second.block;
      block.last = added.last;
      block.min_at = std::min(block.min_at, added.min_at);
      block.max_at = std::max(block.max_at, added.max_at);
      // The whole data is written back, so each append costs the size of the block so far.
      block.data += added.data;
      sqlite3_stmt* update = db.Prepare(
          "UPDATE fact_blocks SET last_seq = ?, min_at = ?, max_at = ?, data "
          "= ? WHERE id = ?");
      db.Bind(update, 1, block.last);
      db.Bind(update, 2, block.min_at);
      db.Bind(update, 3, block.max_at);
      db.BindBlob(update, 4, block.data);
      db.Bind(update, 5, open->second.id);
      db.Step(update);
      continue;
    }
    sqlite3_stmt* insert = db.Prepare(
        "INSERT INTO fact_blocks(page, first_seq, last_seq, min_at, max_at, "
        "data) VALUES(?, ?, ?, ?, ?, ?)");
    db.Bind(insert, 1, page);
    db.Bind(insert, 2, added.first);
    db.Bind(insert, 3, added.last);
    db.Bind(insert, 4, added.min_at);
    db.Bind(insert, 5, added.max_at);
    db.BindBlob(insert, 6, added.data);
    db.Step(insert);
    // insert_or_assign replaces a stale open block of the page, so the next commit extends the
    // block just made.
    open_blocks_.insert_or_assign(
        page, OpenBlock{sqlite3_last_insert_rowid(db.db()), added});
  }
}

void SqliteStore::WriteChoices(Connection& db, const Choices& choices) {
  // Every entry holds at least one seq, as AddFacts creates it by pushing one, so front() is safe;
  // the row is keyed by that first seq.
  for (const auto& [key, seqs] : choices) {
    sqlite3_stmt* insert =
        db.Prepare("INSERT INTO choices(key, first_seq, seqs) VALUES(?, ?, ?)");
    db.Bind(insert, 1, key);
    db.Bind(insert, 2, seqs.front());
    db.BindBlob(insert, 3, EncodeSeqs(seqs.front(), seqs));
    db.Step(insert);
  }
}

// Three upserts that add the batch's deltas to the slot 0 rows: a count per answer, a count per
// page and quarter, and a response count per page. Deltas may be negative, as TakeAway subtracts a
// response.
void SqliteStore::WriteCounters(Connection& db, const BatchCounters& counters) {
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
  for (const auto& [key, count] : counters.quarters) {
    sqlite3_stmt* quarter = db.Prepare(
        "INSERT INTO quarters(page, quarter, slot, count) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(page, quarter, slot) DO UPDATE SET count = count + "
        "excluded.count");
    db.Bind(quarter, 1, key.first);
    db.Bind(quarter, 2, key.second);
    db.Bind(quarter, 3, kSlot);
    db.Bind(quarter, 4, count);
    db.Step(quarter);
  }
  for (const auto& [name, responses] : counters.pages) {
    sqlite3_stmt* page = db.Prepare(
        "INSERT INTO pages(page, slot, responses) VALUES(?, ?, ?) ON "
        "CONFLICT(page, slot) DO UPDATE SET responses = responses + "
        "excluded.responses");
    db.Bind(page, 1, name);
    db.Bind(page, 2, kSlot);
    db.Bind(page, 3, responses);
    db.Step(page);
  }
}

std::vector<AddOutcome> SqliteStore::Add(std::span<const NewResponse> batch) {
  // The writer connection serves one thread at a time, and its caches belong to it.
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  // The write lock is taken first, so every read below, including the gates and the fingerprints,
  // sees the latest commits and none can change before COMMIT.
  db.Execute("BEGIN IMMEDIATE");
  try {
    // Other processes may have logged fingerprints since the last read; Repeats needs them all.
    CatchUp(db);
    std::vector<AddOutcome> outcomes;
    // Per page of the batch: whether it takes responses, and how many more.
    std::map<std::string, PageGate, std::less<>> gates;
    BatchCounters counters;
    Choices choices;
    Blocks blocks;
    for (const NewResponse& response : batch) {
      const std::optional<std::int64_t> at = UnixSeconds(response.received_at);
      if (!at) throw StoreError("not a time: " + response.received_at);
      // Each response's own time drives the sweep, which acts at most once per kSweepSeconds.
      SweepPosts(db, *at);
      auto gate = gates.find(response.page);
      // A page's gate is read once per batch; its `left` then counts down as the batch stores
      // responses.
      if (gate == gates.end()) {
        gate = gates.emplace(response.page, ReadGate(db, response.page)).first;
      }
      outcomes.push_back(
          AddOne(db, response, *at, gate->second, choices, blocks, counters));
    }
    // Blocks, choices and counters are written once for the whole batch, after all its responses.
    WriteBlocks(db, blocks);
    WriteChoices(db, choices);
    WriteCounters(db, counters);
    // Every statement is reset before the commit, so none holds a read snapshot afterwards.
    db.Clear();
    db.Execute("COMMIT");
    return outcomes;
  } catch (...) {
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    key_ids_.clear();
    open_blocks_.clear();
    // Fingerprints already added to memory were rolled back in the log; the cleared log is read
    // again in whole next time.
    recent_.Clear();
    throw;
  }
}

// Whether a post of this fingerprint was stored within kRepeatWindowSeconds before `at`. It reads
// the log outside any transaction, after catching up.
bool SqliteStore::StoredRecently(std::string_view fingerprint,
                                 std::int64_t at) {
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  try {
    CatchUp(db);
  } catch (...) {
    recent_.Clear();  // read again in whole next time
    throw;
  }
  return Repeats(db, fingerprint, at);
}

void SqliteStore::CatchUp(Connection& db) {
  sqlite3_stmt* logged = db.Prepare(
      "SELECT id, fingerprint, at FROM recent_posts WHERE id > ? ORDER BY "
      "id");
  // Only rows past the last one already held are read, in id order, so recent_ ends at the newest
  // logged row.
  db.Bind(logged, 1, recent_.last_row());
  while (db.Step(logged)) {
    recent_.Add(RecentPosts::Key(ColumnView(logged, 1)), Int(logged, 0),
                Int(logged, 2));
  }
}

bool SqliteStore::Repeats(Connection& db, std::string_view fingerprint,
                          std::int64_t at) {
  // The key finds at most one candidate row; the row is read back so its full fingerprint and its
  // time decide.
  const std::optional<std::int64_t> row =
      recent_.Find(RecentPosts::Key(fingerprint));
  if (!row) return false;
  sqlite3_stmt* logged =
      db.Prepare("SELECT fingerprint, at FROM recent_posts WHERE id = ?");
  db.Bind(logged, 1, *row);
  // Comparing the whole fingerprint keeps a key shared by two fingerprints from giving a false
  // repeat; e.g. with a window of 600 seconds, a post at 1000 repeats a row logged at 400 or
  // later.
  const bool repeated = db.Step(logged) &&
                        ColumnView(logged, 0) == fingerprint &&
                        Int(logged, 1) >= at - kRepeatWindowSeconds;
  // A row already swept away steps to no row and so is no repeat.
  sqlite3_reset(logged);
  return repeated;
}

SqliteStore::PageGate SqliteStore::ReadGate(Connection& db,
                                            std::string_view page) {
  sqlite3_stmt* select = db.Prepare(
      "SELECT open, closes_after, notify_url IS NOT NULL, allow_changes FROM "
      "page_settings WHERE page = ?");
  db.Bind(select, 1, page);
  PageGate gate;
  // A page with no settings row takes the defaults of PageGate.
  if (!db.Step(select)) return gate;
  gate.open = Int(select, 0) != 0;
  gate.notify = Int(select, 2) != 0;
  // A NULL allow_changes, from a row saved before version 7, keeps the default.
  if (sqlite3_column_type(select, 3) != SQLITE_NULL) {
    gate.allow_changes = Int(select, 3) != 0;
  }
  // A NULL closes_after means no limit and leaves `left` empty; otherwise e.g. a limit of 100 with
  // 97 stored leaves 3.
  const bool limited = sqlite3_column_type(select, 1) != SQLITE_NULL;
  const std::int64_t limit = Int(select, 1);
  // Reset once the values are copied out, before ReadCount runs its own statement.
  sqlite3_reset(select);
  if (limited) gate.left = limit - ReadCount(db, page);
  return gate;
}

AddOutcome SqliteStore::AddOne(Connection& db, const NewResponse& response,
                               std::int64_t at, PageGate& gate,
                               Choices& choices, Blocks& blocks,
                               BatchCounters& counters) {
  // A post from a page load already stored changes that response instead of adding another.
  if (const std::optional<StoredResponse> stored =
          ReadOfLoad(db, response.page, response.load_id)) {
    // The same fields as stored: a resend that changes nothing.
    if (stored->fields == response.fields) return AddOutcome::kRepeated;
    if (!gate.open) return AddOutcome::kClosed;
    // A revision is not counted against closes_after; only new responses use up `left`.
    if (!gate.allow_changes) return AddOutcome::kChangeRefused;
    Revise(db, response, *stored, gate, choices, blocks, counters);
    return AddOutcome::kRevised;
  }
  // Only new responses are checked against the fingerprints of recent posts.
  if (!response.fingerprint.empty() && Repeats(db, response.fingerprint, at)) {
    return AddOutcome::kRepeated;
  }
  // `left` may already be zero or below, e.g. after the limit was lowered under the count stored.
  if (!gate.open || (gate.left && *gate.left <= 0)) return AddOutcome::kClosed;
  // No seq is given, so SQLite chooses the rowid; a new response starts at revision 1.
  const std::optional<std::int64_t> seq =
      Insert(db, response, response.id, std::nullopt, 1);
  // An id already stored makes the insert do nothing, and that counts as a repeat.
  if (!seq) return AddOutcome::kRepeated;
  if (gate.left) --*gate.left;
  if (!response.fingerprint.empty()) {
    sqlite3_stmt* remember =
        db.Prepare("INSERT INTO recent_posts(fingerprint, at) VALUES(?, ?)");
    db.Bind(remember, 1, response.fingerprint);
    db.Bind(remember, 2, at);
    db.Step(remember);
    // Added to memory at once, so a later post of the same batch sees it without reading the log.
    recent_.Add(RecentPosts::Key(response.fingerprint),
                sqlite3_last_insert_rowid(db.db()), at);
  }
  // The response's own id names it in the outbox.
  Contribute(db, response, response.id, *seq, gate, choices, blocks, counters);
  return AddOutcome::kStored;
}

std::optional<std::int64_t> SqliteStore::Insert(Connection& db,
                                                const NewResponse& response,
                                                std::string_view id,
                                                std::optional<std::int64_t> seq,
                                                std::int64_t revision) {
  // An unbound seq is NULL, so SQLite picks the INTEGER PRIMARY KEY itself; an empty load_id is
  // left unbound and stored as NULL, which the unique index on (page, load_id) lets repeat.
  sqlite3_stmt* insert = db.Prepare(
      "INSERT INTO responses(seq, id, page, received_at, remote, user_agent, "
      "body, fields, revision, load_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO NOTHING");
  if (seq) db.Bind(insert, 1, *seq);
  db.Bind(insert, 2, id);
  db.Bind(insert, 3, response.page);
  db.Bind(insert, 4, response.received_at);
  db.Bind(insert, 5, response.remote);
  db.Bind(insert, 6, response.user_agent);
  db.BindBlob(insert, 7, response.body);
  db.Bind(insert, 8, EncodeFields(response.fields));
  db.Bind(insert, 9, revision);
  if (!response.load_id.empty()) db.Bind(insert, 10, response.load_id);
  db.Step(insert);
  // No change means the id conflicted; otherwise the last rowid is the seq, whether given or
  // chosen.
  if (sqlite3_changes(db.db()) == 0) return std::nullopt;
  return sqlite3_last_insert_rowid(db.db());
}

void SqliteStore::Contribute(Connection& db, const NewResponse& response,
                             std::string_view id, std::int64_t seq,
                             const PageGate& gate, Choices& choices,
                             Blocks& blocks, BatchCounters& counters) {
  for (const FormField& text : response.texts) {
    // The key is page, field and seq, so when a response posts one text field twice only the first
    // value is kept.
    sqlite3_stmt* add = db.Prepare(
        "INSERT INTO texts(page, field, seq, value) VALUES(?, ?, ?, ?) "
        "ON CONFLICT DO NOTHING");
    db.Bind(add, 1, response.page);
    db.Bind(add, 2, text.name);
    db.Bind(add, 3, seq);
    db.Bind(add, 4, text.value);
    db.Step(add);
  }
  AddFacts(db, response, seq, choices, blocks);
  counters.Add(response);
  if (gate.notify) {
    // Due at once with no attempts yet, its times in the outbox's unix milliseconds.
    sqlite3_stmt* owe = db.Prepare(
        "INSERT INTO notify_outbox(response_id, page, created_at, due_at, "
        "attempts) VALUES(?, ?, ?, ?, 0)");
    const std::int64_t now = NowMillis();
    db.Bind(owe, 1, id);
    db.Bind(owe, 2, response.page);
    db.Bind(owe, 3, now);
    db.Bind(owe, 4, now);
    db.Step(owe);
  }
}

void SqliteStore::Revise(Connection& db, const NewResponse& response,
                         const StoredResponse& stored, const PageGate& gate,
                         Choices& choices, Blocks& blocks,
                         BatchCounters& counters) {
  // Taking the old answers away finds their facts and choices in the
  // database, where the batch's own go first.
  WriteBlocks(db, blocks);
  WriteChoices(db, choices);
  blocks.clear();
  choices.clear();
  // Past every seq given, the deleted one too: the revision comes last.
  sqlite3_stmt* next = db.Prepare("SELECT max(seq) + 1 FROM responses");
  if (!db.Step(next)) db.Fail();
  const std::int64_t seq = Int(next, 0);
  sqlite3_reset(next);
  // The answers as they stand are copied into revisions under their current revision number before
  // TakeAway deletes the row.
  sqlite3_stmt* keep = db.Prepare(
      "INSERT INTO revisions(id, revision, received_at, remote, user_agent, "
      "body, fields) SELECT id, revision, received_at, remote, user_agent, "
      "body, fields FROM responses WHERE seq = ?");
  db.Bind(keep, 1, stored.seq);
  db.Step(keep);
  // Removes the old facts, choices, texts and row, and subtracts the old counts; the key names are
  // read from the database as it now stands.
  TakeAway(db, response.page, NamesOf(ReadKeys(db, response.page)), stored.seq,
           stored.received_at, stored.fields, counters);
  // The page's last block changed under the copy this writer keeps of it.
  open_blocks_.erase(response.page);
  // Same id, new seq, revision one higher; load_id is bound again from the post.
  if (!Insert(db, response, stored.id, seq, stored.revision + 1)) {
    // Throwing rolls back the whole batch in Add.
    throw StoreError("database: the revision of " + stored.id +
                     " was not stored");
  }
  // Adds the new answers to the batch's blocks, choices and counters like a new response, under
  // the stored id.
  Contribute(db, response, stored.id, seq, gate, choices, blocks, counters);
}

void SqliteStore::SweepPosts(Connection& db, std::int64_t now) {
  // Acts only when kSweepSeconds have passed since this store last swept.
  if (now < swept_at_ + kSweepSeconds) return;
  // The log is in commit order, so what went out of the window is a
  // prefix of it, give or take the clocks of other writers.
  const std::int64_t kept = recent_.FirstRowSince(now - kRepeatWindowSeconds);
  // Rows below `kept` leave the database and memory alike, so both hold the same rows.
  sqlite3_stmt* sweep = db.Prepare("DELETE FROM recent_posts WHERE id < ?");
  db.Bind(sweep, 1, kept);
  db.Step(sweep);
  recent_.ForgetBefore(kept);
  swept_at_ = now;
}

PageSettings SqliteStore::Settings(std::string_view page) {
  // Read through a pooled reader; the writer is not needed.
  auto db = Borrow();
  sqlite3_stmt* select = db->Prepare(
      "SELECT open, closes_at, closes_after, one_per_browser, thank_you, "
      "notify_url, notify_secret, language, as_written, allow_changes, "
      "kiosk, change_minutes, required FROM page_settings WHERE page = ?");
  db->Bind(select, 1, page);
  PageSettings settings;
  if (!db->Step(select)) return settings;
  // A NULL closes_at or notify_url becomes nullopt.
  const auto optional_text = [&](int column) -> std::optional<std::string> {
    if (sqlite3_column_type(select, column) == SQLITE_NULL) return std::nullopt;
    return Column(select, column);
  };
  settings.open = Int(select, 0) != 0;
  settings.closes_at = optional_text(1);
  if (sqlite3_column_type(select, 2) != SQLITE_NULL) {
    settings.closes_after = Int(select, 2);
  }
  settings.one_per_browser = Int(select, 3) != 0;
  settings.thank_you = Column(select, 4);
  settings.notify_url = optional_text(5);
  settings.notify_secret = Column(select, 6);
  // Null in a row saved before they were kept: the defaults.
  const auto has = [&](int column) {
    return sqlite3_column_type(select, column) != SQLITE_NULL;
  };
  if (has(7)) settings.language = Column(select, 7);
  if (has(8)) settings.as_written = Int(select, 8) != 0;
  if (has(9)) settings.allow_changes = Int(select, 9) != 0;
  if (has(10)) settings.kiosk = Int(select, 10) != 0;
  if (has(11)) settings.change_minutes = Int(select, 11);
  if (has(12)) settings.required = ReadRequired(ColumnView(select, 12));
  sqlite3_reset(select);
  return settings;
}

// One upsert that replaces every column except notify_secret, which keeps a stored value unless
// that value is empty. It runs as one statement in its own transaction.
void SqliteStore::SaveSettings(std::string_view page,
                               const PageSettings& settings) {
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  sqlite3_stmt* save = db.Prepare(
      "INSERT INTO page_settings(page, open, closes_at, closes_after, "
      "one_per_browser, thank_you, notify_url, notify_secret, language, "
      "as_written, allow_changes, kiosk, change_minutes, required) VALUES(?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(page) DO UPDATE SET "
      "open = excluded.open, closes_at = excluded.closes_at, closes_after = "
      "excluded.closes_after, one_per_browser = excluded.one_per_browser, "
      "thank_you = excluded.thank_you, notify_url = excluded.notify_url, "
      "notify_secret = CASE notify_secret WHEN '' THEN "
      "excluded.notify_secret ELSE notify_secret END, language = "
      "excluded.language, as_written = excluded.as_written, allow_changes = "
      "excluded.allow_changes, kiosk = excluded.kiosk, change_minutes = "
      "excluded.change_minutes, required = excluded.required");
  db.Bind(save, 1, page);
  db.Bind(save, 2, std::int64_t{settings.open});
  // Optional settings left unset are bound as nothing and stored as NULL; Prepare cleared the
  // bindings of the statement's last use, so no earlier page's value remains.
  if (settings.closes_at) db.Bind(save, 3, *settings.closes_at);
  if (settings.closes_after) db.Bind(save, 4, *settings.closes_after);
  db.Bind(save, 5, std::int64_t{settings.one_per_browser});
  db.Bind(save, 6, settings.thank_you);
  if (settings.notify_url) db.Bind(save, 7, *settings.notify_url);
  db.Bind(save, 8, settings.notify_secret);
  db.Bind(save, 9, settings.language);
  db.Bind(save, 10, std::int64_t{settings.as_written});
  db.Bind(save, 11, std::int64_t{settings.allow_changes});
  db.Bind(save, 12, std::int64_t{settings.kiosk});
  db.Bind(save, 13, settings.change_minutes);
  db.Bind(save, 14, RequiredText(settings.required));
  db.Step(save);
}

ConnectionPool<SqliteStore::Connection>::Loan SqliteStore::Borrow() {
  // The lambda opens a new Connection on the same file when the pool needs one.
  return readers_.Borrow(
      [this] { return std::make_unique<Connection>(path_); });
}

std::vector<PageSummary> SqliteStore::Pages() {
  auto db = Borrow();
  // Sums each page's slots and leaves out pages whose count is 0, as after all their responses
  // were deleted; first and last times come from the block ranges.
  sqlite3_stmt* select = db->Prepare(
      "SELECT page, sum(responses) AS n, (SELECT min(min_at) FROM "
      "fact_blocks b WHERE b.page = pages.page), (SELECT max(max_at) FROM "
      "fact_blocks b WHERE b.page = pages.page) FROM pages GROUP BY page "
      "HAVING n > 0 "
      "ORDER BY page");
  std::vector<PageSummary> pages;
  while (db->Step(select)) {
    pages.push_back({Column(select, 0), Int(select, 1),
                     IsoFromUnix(Int(select, 2)), IsoFromUnix(Int(select, 3))});
  }
  return pages;
}

PageSummary SqliteStore::Summary(std::string_view page) {
  auto db = Borrow();
  return ReadSummary(*db, page);
}

PageSummary SqliteStore::ReadSummary(Connection& db, std::string_view page) {
  PageSummary summary;
  summary.page = std::string(page);
  summary.responses = ReadCount(db, page);
  // No responses: no times.
  if (summary.responses == 0) return summary;
  // Apart, so that each is one step along the index of times.
  for (const char* sql :
       {"SELECT min(min_at) FROM fact_blocks WHERE page = ?",
        "SELECT max(max_at) FROM fact_blocks WHERE page = ?"}) {
    sqlite3_stmt* select = db.Prepare(sql);
    db.Bind(select, 1, page);
    // The first value found fills first_at, the next last_at.
    if (db.Step(select) && sqlite3_column_type(select, 0) != SQLITE_NULL) {
      (summary.first_at.empty() ? summary.first_at : summary.last_at) =
          IsoFromUnix(Int(select, 0));
    }
  }
  return summary;
}

std::int64_t SqliteStore::ReadCount(Connection& db, std::string_view page) {
  // No row sums to NULL, which reads as 0.
  sqlite3_stmt* select =
      db.Prepare("SELECT sum(responses) FROM pages WHERE page = ?");
  db.Bind(select, 1, page);
  return db.Step(select) ? Int(select, 0) : 0;
}

std::map<TallyKey, std::int64_t> SqliteStore::Tallies(std::string_view page) {
  auto db = Borrow();
  return ReadTallies(*db, page);
}

std::map<TallyKey, std::int64_t> SqliteStore::ReadTallies(
    Connection& db, std::string_view page) {
  // Slots are summed per answer and sums of 0 are dropped, e.g. a count of 1 in one commit and -1
  // from a deletion.
  sqlite3_stmt* select = db.Prepare(
      "SELECT field, value, sum(count) FROM tallies WHERE page = "
      "? GROUP BY field, value");
  db.Bind(select, 1, page);
  std::map<TallyKey, std::int64_t> tallies;
  while (db.Step(select)) {
    if (const std::int64_t count = Int(select, 2)) {
      tallies[{Column(select, 0), Column(select, 1)}] = count;
    }
  }
  return tallies;
}

KeyIds SqliteStore::ReadKeys(Connection& db, std::string_view page) {
  sqlite3_stmt* select =
      db.Prepare("SELECT field, value, id FROM answer_keys WHERE page = ?");
  db.Bind(select, 1, page);
  KeyIds ids;
  while (db.Step(select)) {
    ids[{Column(select, 0), Column(select, 1)}] = Int(select, 2);
  }
  return ids;
}

// Calls `each` for every response of `page` past `beyond` (below it when newest_first) whose facts
// pass the filter, in that order of seqs, until `each` returns false. When Narrowest finds a field
// whose choice lists ReadThroughIndex deems worth reading, only the seqs listed under its keys are
// looked up in their blocks; otherwise the page's blocks are read in turn.
void SqliteStore::Walk(Connection& db, std::string_view page,
                       const FactFilter& filter, const KeyIds& ids,
                       bool newest_first, std::int64_t beyond,
                       const WalkStep& each) {
  // A filter that no response can pass calls `each` for none.
  if (filter.impossible()) return;
  const auto inside = [&](std::int64_t seq) {
    return newest_first ? seq < beyond : seq > beyond;
  };
  // The items of one block, in the order asked; false when `each` stopped.
  std::vector<FactItem> items;
  const auto walk_block = [&](std::string_view data) {
    items.clear();
    if (!ForEachItem(data, [&](const FactItem& item, std::string_view) {
          items.push_back(item);
        })) {
      BrokenBlock();
    }
    // Items lie in ascending seqs within a block, so reversing gives newest first.
    if (newest_first) std::reverse(items.begin(), items.end());
    for (const FactItem& item : items) {
      if (inside(item.seq) && filter.Passes(item.at, item.facts) &&
          !each(item.seq, item.at, item.facts)) {
        return false;
      }
    }
    return true;
  };
  const std::optional<NarrowestField> narrowest =
      Narrowest(filter, ids, ReadTallies(db, page));
  if (narrowest &&
      ReadThroughIndex(narrowest->responses, ReadCount(db, page))) {
    std::vector<std::int64_t> seqs;
    // The seqs under all the field's keys together, each checked against `beyond` first.
    for (const std::int64_t key : *narrowest->keys) {
      sqlite3_stmt* select =
          db.Prepare("SELECT first_seq, seqs FROM choices WHERE key = ?");
      db.Bind(select, 1, key);
      while (db.Step(select)) {
        for (const std::int64_t seq :
             DecodeSeqs(Int(select, 0), ColumnView(select, 1))) {
          if (inside(seq)) seqs.push_back(seq);
        }
      }
    }
    // A response listed under more than one key appears once.
    std::sort(seqs.begin(), seqs.end());
    seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
    if (newest_first) std::reverse(seqs.begin(), seqs.end());
    // Each block is read once for all its seqs, which come in its order.
    std::string block;
    std::vector<FactItem> found;
    // An empty range, so the first seq always loads a block.
    std::int64_t first = 0, last = -1;
    for (const std::int64_t seq : seqs) {
      if (seq < first || seq > last) {
        // The block with the largest first_seq not above the seq is the only one that can hold it.
        sqlite3_stmt* select = db.Prepare(
            "SELECT first_seq, last_seq, data FROM fact_blocks WHERE page = ? "
            "AND first_seq <= ? ORDER BY first_seq DESC LIMIT 1");
        db.Bind(select, 1, page);
        db.Bind(select, 2, seq);
        // No block starts at or before the seq: it has no facts, and is skipped.
        if (!db.Step(select)) continue;
        first = Int(select, 0);
        last = Int(select, 1);
        block = Column(select, 2);
        sqlite3_reset(select);
        found.clear();
        if (!ForEachItem(block, [&](const FactItem& item, std::string_view) {
              found.push_back(item);
            })) {
          BrokenBlock();
        }
      }
      // A binary search, which relies on the block's items ascending by seq.
      const auto item =
          std::lower_bound(found.begin(), found.end(), seq,
                           [](const FactItem& item, std::int64_t seq) {
                             return item.seq < seq;
                           });
      // A seq the block does not hold, e.g. deleted since, is skipped.
      if (item == found.end() || item->seq != seq) continue;
      if (filter.Passes(item->at, item->facts) &&
          !each(seq, item->at, item->facts)) {
        return;
      }
    }
    return;
  }
  // Ascending, from the block that holds `beyond`: one step along the
  // index, where a condition on last_seq would read every block before it.
  std::int64_t from = beyond;
  if (!newest_first) {
    sqlite3_stmt* start = db.Prepare(
        "SELECT max(first_seq) FROM fact_blocks WHERE page = ? AND first_seq "
        "<= ?");
    db.Bind(start, 1, page);
    db.Bind(start, 2, beyond);
    // No block starts at or before `beyond`, e.g. beyond 0: the read starts at first_seq `beyond`.
    // With blocks at 1, 200 and 300 and beyond 250, it starts at 200 and `inside` skips the items
    // up to 250.
    if (db.Step(start) && sqlite3_column_type(start, 0) != SQLITE_NULL) {
      from = Int(start, 0);
    }
    sqlite3_reset(start);
  }
  sqlite3_stmt* select = db.Prepare(
      newest_first ? "SELECT data FROM fact_blocks WHERE page = ? AND "
                     "first_seq < ? ORDER BY first_seq DESC"
                   : "SELECT data FROM fact_blocks WHERE page = ? AND "
                     "first_seq >= ? ORDER BY first_seq");
  db.Bind(select, 1, page);
  db.Bind(select, 2, from);
  while (db.Step(select)) {
    // Reset when `each` stops, so the statement holds no read of the rest.
    if (!walk_block(ColumnView(select, 0))) {
      sqlite3_reset(select);
      return;
    }
  }
}

FilteredCounts SqliteStore::Count(std::string_view page,
                                  const ResponseFilter& filter,
                                  const CountRequest& request) {
  auto db = Borrow();
  // With no filter and no grouping the counter rows already hold the answer.
  if (filter.IsEmpty() && request.by.empty()) {
    return CountersOf(*db, page, request);
  }
  const KeyIds ids = ReadKeys(*db, page);
  FactCounter counter(ids, request);
  // Ascending from 0 walks every response of the page.
  Walk(*db, page, FactFilter(filter, ids), ids, false, 0,
       [&](std::int64_t, std::int64_t at, std::string_view keys) {
         counter.Add(at, keys);
         return true;
       });
  return counter.Result();
}

// Count without a filter, from the counter rows alone.
FilteredCounts SqliteStore::CountersOf(Connection& db, std::string_view page,
                                       const CountRequest& request) {
  FilteredCounts counts;
  const PageSummary summary = ReadSummary(db, page);
  counts.responses = summary.responses;
  counts.first_at = summary.first_at;
  counts.last_at = summary.last_at;
  counts.tallies = ReadTallies(db, page);
  for (const auto& [number, fields] : request.groups) {
    // A group of one field reads that field's answered key, a larger group its own group key; a
    // missing key counts 0.
    const TallyKey key =
        fields.size() == 1 ? AnsweredKey(fields[0]) : GroupKey(number);
    const auto found = counts.tallies.find(key);
    counts.answered[number] = found == counts.tallies.end() ? 0 : found->second;
  }
  sqlite3_stmt* select = db.Prepare(
      "SELECT quarter, sum(count) FROM quarters WHERE page = ? GROUP BY "
      "quarter");
  db.Bind(select, 1, page);
  while (db.Step(select)) {
    // Quarters summing to 0, e.g. after deletions, are left out.
    if (const std::int64_t count = Int(select, 1)) {
      counts.quarter_hours[Int(select, 0)] = count;
    }
  }
  return counts;
}

std::optional<StoredResponse> SqliteStore::ReadResponse(Connection& db,
                                                        std::int64_t seq) {
  sqlite3_stmt* select = db.Prepare("SELECT " POLLWICK_RESPONSE_COLUMNS
                                    " FROM responses WHERE seq = ?");
  db.Bind(select, 1, seq);
  if (!db.Step(select)) return std::nullopt;
  return pollwick::ReadResponse(select);
}

std::vector<StoredResponse> SqliteStore::ListResponses(
    std::string_view page, const ResponseFilter& filter, bool newest_first,
    std::int64_t beyond, int limit) {
  auto db = Borrow();
  const KeyIds ids = ReadKeys(*db, page);
  const auto fields = TextFields(ids);
  std::vector<StoredResponse> rows;
  // A limit of zero or below lists nothing.
  if (limit <= 0) return rows;
  Walk(*db, page, FactFilter(filter, ids), ids, newest_first, beyond,
       [&](std::int64_t seq, std::int64_t, std::string_view) {
         std::optional<StoredResponse> row = ReadResponse(*db, seq);
         // The search is applied after the facts' filter, on the stored fields, so `limit` counts
         // only rows that pass both.
         if (row && Found(*row, filter.search, fields)) {
           rows.push_back(std::move(*row));
         }
         // The walk stops as soon as `limit` rows are found.
         return static_cast<int>(rows.size()) < limit;
       });
  return rows;
}

std::vector<StoredResponse> SqliteStore::ResponsesAfter(
    std::string_view page, const ResponseFilter& filter, std::int64_t after,
    int limit) {
  return ListResponses(page, filter, false, after, limit);
}

std::vector<StoredResponse> SqliteStore::ResponsesBefore(
    std::string_view page, const ResponseFilter& filter, std::int64_t before,
    int limit) {
  return ListResponses(page, filter, true, before, limit);
}

std::vector<TextAnswer> SqliteStore::ListTexts(std::string_view page,
                                               std::string_view field,
                                               const ResponseFilter& filter,
                                               bool newest_first,
                                               std::int64_t beyond, int limit) {
  auto db = Borrow();
  std::vector<TextAnswer> texts;
  if (limit <= 0) return texts;
  const auto take = [&](std::int64_t seq, std::string value,
                        std::string received_at) {
    if (ContainsFolded(value, filter.search)) {
      texts.push_back({seq, std::move(value), std::move(received_at)});
    }
    return static_cast<int>(texts.size()) < limit;
  };
  // With no filter the texts table is read directly, in seq order.
  if (filter.IsEmpty()) {
    // The texts in order, a chunk at a time.
    for (;;) {
      sqlite3_stmt* select = db->Prepare(
          newest_first
              ? "SELECT t.seq, t.value, r.received_at FROM texts t JOIN "
                "responses r ON r.seq = t.seq WHERE t.page = ? AND t.field = ? "
                "AND t.seq < ? ORDER BY t.seq DESC LIMIT ?"
              : "SELECT t.seq, t.value, r.received_at FROM texts t JOIN "
                "responses r ON r.seq = t.seq WHERE t.page = ? AND t.field = ? "
                "AND t.seq > ? ORDER BY t.seq LIMIT ?");
      db->Bind(select, 1, page);
      db->Bind(select, 2, field);
      db->Bind(select, 3, beyond);
      // Each round asks for kChunk rows past the last seq seen; a round of fewer is the last.
      db->Bind(select, 4, std::int64_t{kChunk});
      int rows = 0;
      while (db->Step(select)) {
        ++rows;
        // The next round starts past this row, even when the search dropped it.
        beyond = Int(select, 0);
        if (!take(beyond, Column(select, 1), Column(select, 2))) return texts;
      }
      if (rows < kChunk) return texts;
    }
  }
  const KeyIds ids = ReadKeys(*db, page);
  Walk(*db, page, FactFilter(filter, ids), ids, newest_first, beyond,
       [&](std::int64_t seq, std::int64_t, std::string_view) {
         sqlite3_stmt* select = db->Prepare(
             "SELECT t.value, r.received_at FROM texts t JOIN responses r ON "
             "r.seq = t.seq WHERE t.page = ? AND t.field = ? AND t.seq = ?");
         db->Bind(select, 1, page);
         db->Bind(select, 2, field);
         db->Bind(select, 3, seq);
         // A response without a text in this field is skipped and the walk goes on.
         return !db->Step(select) ||
                take(seq, Column(select, 0), Column(select, 1));
       });
  return texts;
}

std::vector<TextAnswer> SqliteStore::TextsBefore(std::string_view page,
                                                 std::string_view field,
                                                 const ResponseFilter& filter,
                                                 std::int64_t before,
                                                 int limit) {
  return ListTexts(page, field, filter, true, before, limit);
}

std::vector<TextAnswer> SqliteStore::TextsAfter(std::string_view page,
                                                std::string_view field,
                                                const ResponseFilter& filter,
                                                std::int64_t after, int limit) {
  return ListTexts(page, field, filter, false, after, limit);
}

std::optional<StoredResponse> SqliteStore::Response(std::string_view page,
                                                    std::string_view id) {
  auto db = Borrow();
  // Both id and page must match, so one page's id never reads another page's response.
  sqlite3_stmt* select = db->Prepare("SELECT " POLLWICK_RESPONSE_COLUMNS
                                     " FROM responses WHERE id = ? AND page "
                                     "= ?");
  db->Bind(select, 1, id);
  db->Bind(select, 2, page);
  if (!db->Step(select)) return std::nullopt;
  StoredResponse response = pollwick::ReadResponse(select);
  sqlite3_reset(select);
  response.earlier = ReadEarlier(*db, response.id);
  return response;
}

std::optional<StoredResponse> SqliteStore::ResponseOfLoad(
    std::string_view page, std::string_view load_id) {
  auto db = Borrow();
  std::optional<StoredResponse> response = ReadOfLoad(*db, page, load_id);
  if (response) response->earlier = ReadEarlier(*db, response->id);
  return response;
}

std::optional<StoredResponse> SqliteStore::ReadOfLoad(
    Connection& db, std::string_view page, std::string_view load_id) {
  // A post without a page load is never matched: its load_id is stored as NULL.
  if (load_id.empty()) return std::nullopt;
  sqlite3_stmt* select = db.Prepare("SELECT " POLLWICK_RESPONSE_COLUMNS
                                    " FROM responses WHERE page = ? AND "
                                    "load_id = ?");
  db.Bind(select, 1, page);
  db.Bind(select, 2, load_id);
  std::optional<StoredResponse> response;
  // The unique index on (page, load_id) allows at most one row.
  if (db.Step(select)) response = pollwick::ReadResponse(select);
  sqlite3_reset(select);
  return response;
}

std::vector<Revision> SqliteStore::ReadEarlier(Connection& db,
                                               std::string_view id) {
  // Oldest revision first.
  sqlite3_stmt* select = db.Prepare(
      "SELECT revision, received_at, fields FROM revisions WHERE id = ? "
      "ORDER BY revision");
  db.Bind(select, 1, id);
  std::vector<Revision> earlier;
  while (db.Step(select)) {
    earlier.push_back({Int(select, 0), Column(select, 1),
                       DecodeFields(ColumnView(select, 2))});
  }
  return earlier;
}

void SqliteStore::ForEachResponse(
    std::string_view page, const ResponseFilter& filter,
    const std::function<bool(const StoredResponse&)>& each) {
  // Chunks of rows are read before `each` sees them, so that no statement
  // stays open while the caller takes its time.
  const ResponseFilter counted = [&] {
    ResponseFilter copy = filter;
    copy.search.clear();
    return copy;
  }();
  for (std::int64_t after = 0;;) {
    std::vector<StoredResponse> rows =
        ListResponses(page, counted, false, after, kChunk);
    for (const StoredResponse& row : rows) {
      if (!each(row)) return;
    }
    // Fewer than kChunk rows means the walk reached the end.
    if (rows.size() < kChunk) return;
    after = rows.back().seq;
  }
}

std::int64_t SqliteStore::Delete(std::string_view page,
                                 std::span<const std::string> ids) {
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  // Deleted rows are overwritten with zeros (secure_delete, set on the
  // writer), and the log that still holds their old pages is emptied once
  // they are in the database.
  db.Execute("BEGIN IMMEDIATE");
  std::int64_t deleted = 0;
  try {
    // The page's key names are read once, before any deletion in the loop.
    const KeyNames names = NamesOf(ReadKeys(db, page));
    BatchCounters counters;
    for (const std::string& id : ids) {
      sqlite3_stmt* select = db.Prepare(
          "SELECT seq, received_at, fields FROM responses WHERE id = ? AND "
          "page = ?");
      db.Bind(select, 1, id);
      db.Bind(select, 2, page);
      // An id not found on this page is skipped and not counted.
      if (!db.Step(select)) continue;
      const std::int64_t seq = Int(select, 0);
      const std::string received_at = Column(select, 1);
      const FormFields fields = DecodeFields(ColumnView(select, 2));
      sqlite3_reset(select);
      TakeAway(db, page, names, seq, received_at, fields, counters);
      // The response's earlier revisions leave with it.
      sqlite3_stmt* earlier = db.Prepare("DELETE FROM revisions WHERE id = ?");
      db.Bind(earlier, 1, id);
      db.Step(earlier);
      ++deleted;
    }
    // The subtracted counts of all deleted responses are written once.
    WriteCounters(db, counters);
    db.Clear();
    db.Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    key_ids_.clear();
    open_blocks_.clear();
    throw;
  }
  open_blocks_.clear();  // deleting may have changed or removed them
  if (deleted > 0) db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  return deleted;
}

SqliteStore::KeyNames SqliteStore::NamesOf(const KeyIds& ids) {
  KeyNames names;
  // Turns the map from key to id around, for TakeAway to name the facts it finds.
  for (const auto& [key, id] : ids) names.emplace(id, key);
  return names;
}

void SqliteStore::TakeAway(Connection& db, std::string_view page,
                           const KeyNames& names, std::int64_t seq,
                           const std::string& received_at,
                           const FormFields& fields, BatchCounters& counters) {
  NewResponse gone;
  gone.page = std::string(page);
  gone.received_at = received_at;
  // The item's facts are summed into a response that WriteCounters later subtracts; a fact whose
  // key id has no name is passed over.
  ForEachFact(RemoveFacts(db, page, seq), [&](const Fact& fact) {
    const auto name = names.find(fact.key);
    if (name == names.end()) return;
    gone.tallies[name->second] += fact.count;
    // A key counted by value also lists the seq among its choices.
    if (name->second.value.starts_with('=')) RemoveChoice(db, fact.key, seq);
  });
  std::set<std::string_view> posted;
  for (const FormField& field : fields) {
    // A response can post one name more than once, and each text row is deleted once.
    if (!posted.insert(field.name).second) continue;
    sqlite3_stmt* text = db.Prepare(
        "DELETE FROM texts WHERE page = ? AND field = ? AND seq = ?");
    db.Bind(text, 1, page);
    db.Bind(text, 2, field.name);
    db.Bind(text, 3, seq);
    db.Step(text);
  }
  sqlite3_stmt* remove =
      db.Prepare("DELETE FROM responses WHERE page = ? AND seq = ?");
  db.Bind(remove, 1, page);
  db.Bind(remove, 2, seq);
  db.Step(remove);
  // Counts as one response less, with its tallies and quarter taken away.
  counters.Add(gone, -1);
}

// Takes the item of `seq` out of the block of `page` that holds it, and
// returns its facts (none when no block holds it).
std::string SqliteStore::RemoveFacts(Connection& db, std::string_view page,
                                     std::int64_t seq) {
  sqlite3_stmt* select = db.Prepare(
      "SELECT id, data FROM fact_blocks WHERE page = ? AND first_seq <= ? "
      "ORDER BY first_seq DESC LIMIT 1");
  db.Bind(select, 1, page);
  db.Bind(select, 2, seq);
  if (!db.Step(select)) return {};
  const std::int64_t id = Int(select, 0);
  const std::string data = Column(select, 1);
  sqlite3_reset(select);
  std::string kept, facts;
  NewBlock block;
  // The block is rebuilt without the item, its first and last seq and its time range taken from
  // the items kept; e.g. a block of 10 to 20 losing 10 starts at the next item kept.
  const bool whole =
      ForEachItem(data, [&](const FactItem& item, std::string_view bytes) {
        if (item.seq == seq) {
          facts = item.facts;
          return;
        }
        if (kept.empty()) {
          block.first = item.seq;
          block.min_at = block.max_at = item.at;
        }
        block.last = item.seq;
        block.min_at = std::min(block.min_at, item.at);
        block.max_at = std::max(block.max_at, item.at);
        kept += bytes;
      });
  if (!whole) BrokenBlock();
  // A block left with no items is deleted; otherwise its row is rewritten. A seq the block does
  // not hold leaves it as it was and returns no facts.
  sqlite3_stmt* change = db.Prepare(
      kept.empty() ? "DELETE FROM fact_blocks WHERE id = ?"
                   : "UPDATE fact_blocks SET first_seq = ?, last_seq = ?, "
                     "min_at = ?, max_at = ?, data = ? WHERE id = ?");
  // The id's position depends on whether the four numbers and the data come first.
  int at = 1;
  if (!kept.empty()) {
    for (const std::int64_t value :
         {block.first, block.last, block.min_at, block.max_at}) {
      db.Bind(change, at++, value);
    }
    db.BindBlob(change, at++, kept);
  }
  db.Bind(change, at, id);
  db.Step(change);
  return facts;
}

// Takes `seq` out of the list of `key` that holds it.
void SqliteStore::RemoveChoice(Connection& db, std::int64_t key,
                               std::int64_t seq) {
  // The row with the largest first_seq not above the seq is the only list that can hold it.
  sqlite3_stmt* select = db.Prepare(
      "SELECT first_seq, seqs FROM choices WHERE key = ? AND first_seq <= ? "
      "ORDER BY first_seq DESC LIMIT 1");
  db.Bind(select, 1, key);
  db.Bind(select, 2, seq);
  if (!db.Step(select)) return;
  const std::int64_t first = Int(select, 0);
  std::vector<std::int64_t> seqs = DecodeSeqs(first, ColumnView(select, 1));
  sqlite3_reset(select);
  std::erase(seqs, seq);
  // A row that still holds seqs keeps its first_seq as the base of its steps; e.g. first 100 with
  // 100, 103, 110 losing 100 is written as 3, 7 from 100.
  sqlite3_stmt* change = db.Prepare(
      seqs.empty() ? "DELETE FROM choices WHERE key = ? AND first_seq = ?"
                   : "UPDATE choices SET seqs = ? WHERE key = ? AND first_seq "
                     "= ?");
  int at = 1;
  if (!seqs.empty()) db.BindBlob(change, at++, EncodeSeqs(first, seqs));
  db.Bind(change, at++, key);
  db.Bind(change, at, first);
  db.Step(change);
}

void SqliteStore::KeepPage(std::string_view page, std::string_view bytes) {
  std::lock_guard lock(writer_mutex_);
  sqlite3_stmt* keep = writer_->Prepare(
      "INSERT INTO kept_pages(page, bytes) VALUES(?, ?) ON CONFLICT(page) DO "
      "UPDATE SET bytes = excluded.bytes WHERE bytes IS NOT excluded.bytes");
  writer_->Bind(keep, 1, page);
  writer_->BindBlob(keep, 2, bytes);
  writer_->Step(keep);
}

std::optional<std::string> SqliteStore::KeptPage(std::string_view page) {
  auto db = Borrow();
  sqlite3_stmt* select =
      db->Prepare("SELECT bytes FROM kept_pages WHERE page = ?");
  db->Bind(select, 1, page);
  if (!db->Step(select)) return std::nullopt;
  return Column(select, 0);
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
  // The token counts as written only when the whole line reached the file and fsync succeeded.
  const bool written = write(fd, line.data(), line.size()) ==
                           static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  close(fd);
  // link, unlike rename, never replaces an existing file: EEXIST means another process's token is
  // already in place.
  const int linked = written ? link(draft.c_str(), file.c_str()) : -1;
  // errno is saved before unlink can change it.
  const int link_error = errno;
  unlink(draft.c_str());
  if (!written || (linked != 0 && link_error != EEXIST)) {
    throw StoreError("cannot write " + file + ": " +
                     std::strerror(written ? link_error : EIO));
  }
  // The link succeeded, so this token is the kept one.
  if (linked == 0) return std::string(fresh);
  Tighten(file);
  std::ifstream in(file, std::ios::binary);
  std::string kept(std::istreambuf_iterator<char>(in), {});
  // Only the first line counts, without surrounding blanks.
  kept = std::string(TrimBlanks(kept.substr(0, kept.find('\n'))));
  if (!in.good() && !in.eof()) {
    throw StoreError("cannot read " + file);
  }
  if (kept.empty()) throw StoreError(file + " holds no token");
  return kept;
}

std::string SqliteStore::FormSecret() { return form_secret_; }

void SqliteStore::MakeFormSecret(Connection& db) {
  sqlite3_stmt* make =
      db.Prepare("INSERT INTO settings(name, value) VALUES('form_secret', ?)");
  // Runs only where the settings table was just made, as the insert fails on a name already
  // present.
  db.Bind(make, 1, RandomHex(32));
  db.Step(make);
}

std::vector<Delivery> SqliteStore::TakeDue(std::chrono::milliseconds lease,
                                           int limit) {
  const std::int64_t now = NowMillis();
  {
    // Most looks find nothing due: they need no writer.
    auto db = Borrow();
    sqlite3_stmt* any =
        db->Prepare("SELECT 1 FROM notify_outbox WHERE due_at <= ? LIMIT 1");
    db->Bind(any, 1, now);
    const bool due = db->Step(any);
    sqlite3_reset(any);
    if (!due) return {};
  }
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  // One UPDATE leases up to `limit` due rows, the earliest due first, by setting due_at to the
  // lease's end; RETURNING gives their data. Rows another process took after the check above are
  // no longer due and are not returned.
  sqlite3_stmt* take = db.Prepare(
      "UPDATE notify_outbox SET due_at = ?1 WHERE id IN (SELECT id FROM "
      "notify_outbox WHERE due_at <= ?2 ORDER BY due_at, id LIMIT ?3) "
      "RETURNING id, response_id, page, attempts, created_at");
  db.Bind(take, 1, now + lease.count());
  db.Bind(take, 2, now);
  db.Bind(take, 3, std::int64_t{limit});
  std::vector<Delivery> taken;
  while (db.Step(take)) {
    taken.push_back({Int(take, 0), Column(take, 1), Column(take, 2),
                     static_cast<int>(Int(take, 3)),
                     std::chrono::milliseconds(now - Int(take, 4)),
                     now + lease.count()});
  }
  // RETURNING gives rows in no set order, so they are sorted by id.
  std::sort(taken.begin(), taken.end(),
            [](const Delivery& a, const Delivery& b) { return a.id < b.id; });
  return taken;
}

void SqliteStore::Finish(const Delivery& delivery, const DeliveryEnd& end) {
  std::lock_guard lock(writer_mutex_);
  Connection& db = *writer_;
  db.Execute("BEGIN IMMEDIATE");
  try {
    // Matching due_at to lease_until makes this act only while the lease is still this delivery's;
    // if it ran out and another taker leased the row again, nothing changes.
    sqlite3_stmt* change = db.Prepare(
        end.kind == DeliveryEnd::Kind::kDone
            ? "DELETE FROM notify_outbox WHERE id = ?1 AND due_at = ?2"
            : "UPDATE notify_outbox SET due_at = ?3, attempts = attempts + "
              "?4 WHERE id = ?1 AND due_at = ?2");
    db.Bind(change, 1, delivery.id);
    db.Bind(change, 2, delivery.lease_until);
    if (end.kind != DeliveryEnd::Kind::kDone) {
      db.Bind(change, 3, NowMillis() + end.pause.count());
      // A retry counts one more attempt; any other end that is not done delays the row without
      // counting.
      db.Bind(change, 4,
              std::int64_t{end.kind == DeliveryEnd::Kind::kRetry ? 1 : 0});
    }
    db.Step(change);
    // The status is kept only when the row was changed, i.e. the lease still held.
    if (sqlite3_changes(db.db()) > 0 && !end.status.empty()) {
      sqlite3_stmt* status = db.Prepare(
          "INSERT INTO notify_status(page, status) VALUES(?, ?) ON "
          "CONFLICT(page) DO UPDATE SET status = excluded.status");
      db.Bind(status, 1, delivery.page);
      db.Bind(status, 2, end.status);
      db.Step(status);
    }
    db.Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

NotifyState SqliteStore::Notify(std::string_view page) {
  auto db = Borrow();
  // The two scalar subqueries always give one row; `waiting` counts every row of the page, leased
  // or not.
  sqlite3_stmt* select = db->Prepare(
      "SELECT (SELECT count(*) FROM notify_outbox WHERE page = ?1), (SELECT "
      "status FROM notify_status WHERE page = ?1)");
  db->Bind(select, 1, page);
  NotifyState state;
  if (db->Step(select)) {
    state.waiting = Int(select, 0);
    if (sqlite3_column_type(select, 1) != SQLITE_NULL) {
      state.last_status = Column(select, 1);
    }
  }
  sqlite3_reset(select);
  return state;
}

}  // namespace pollwick

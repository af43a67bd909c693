#include "collector/store/postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <set>

namespace pollwick {
namespace {

constexpr int kSchemaVersion = 2;
// Every process takes this lock while it makes or checks the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(74782610)";
// A writer holds the session lock (kSlotLock, n) while it writes slot n.
constexpr const char* kSlotLock = "74782611";
// More slots than any database takes connections: past it, something else
// holds these locks.
constexpr int kMaxSlots = 10000;
constexpr int kAttempts = 3;

// A new database. Counter rows carry their writer's slot (see
// response_store.h).
constexpr const char* kSchema = R"(
CREATE TABLE pollwick_responses(
  seq bigserial PRIMARY KEY,
  id text NOT NULL UNIQUE,
  page text NOT NULL,
  received_at text NOT NULL,
  remote text NOT NULL,
  user_agent text NOT NULL,
  body bytea NOT NULL,
  fields text NOT NULL);
CREATE INDEX pollwick_responses_by_page ON pollwick_responses(page, seq);
CREATE TABLE pollwick_texts(
  page text NOT NULL, field text NOT NULL, seq bigint NOT NULL,
  value text NOT NULL,
  PRIMARY KEY(page, field, seq));
CREATE TABLE pollwick_tallies(
  page text NOT NULL, field text NOT NULL, value text NOT NULL,
  slot integer NOT NULL, count bigint NOT NULL,
  PRIMARY KEY(page, field, value, slot));
CREATE TABLE pollwick_pages(
  page text NOT NULL, slot integer NOT NULL, responses bigint NOT NULL,
  first_at text NOT NULL, last_at text NOT NULL,
  PRIMARY KEY(page, slot));
CREATE TABLE pollwick_settings(name text PRIMARY KEY, value text NOT NULL);
INSERT INTO pollwick_schema VALUES(2);
)";

// From version 1, whose counters had one row each: they become slot 0.
// A version-1 process still running then fails its commits, loudly, as its
// upserts name a key the tables no longer have.
constexpr const char* kFromVersion1 = R"(
ALTER TABLE pollwick_tallies ADD COLUMN slot integer NOT NULL DEFAULT 0;
ALTER TABLE pollwick_tallies ALTER COLUMN slot DROP DEFAULT;
ALTER TABLE pollwick_tallies DROP CONSTRAINT pollwick_tallies_pkey,
  ADD PRIMARY KEY(page, field, value, slot);
ALTER TABLE pollwick_pages ADD COLUMN slot integer NOT NULL DEFAULT 0;
ALTER TABLE pollwick_pages ALTER COLUMN slot DROP DEFAULT;
ALTER TABLE pollwick_pages DROP CONSTRAINT pollwick_pages_pkey,
  ADD PRIMARY KEY(page, slot);
INSERT INTO pollwick_schema VALUES(2);
)";

// A whole batch in one statement, and so in one transaction: only the
// responses not stored before come back from their insert, and only their
// texts and counters are added, to this writer's slot ($15). Each column
// comes as one array, so the statement is the same for every batch and is
// prepared once per session; it takes one round trip.
constexpr const char* kAddBatch = R"(
WITH new_responses AS (
  INSERT INTO pollwick_responses(id, page, received_at, remote, user_agent,
                                 body, fields)
  SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[],
                       $5::text[], $6::bytea[], $7::text[])
  ON CONFLICT (id) DO NOTHING
  RETURNING id, seq, page, received_at),
new_texts AS (
  INSERT INTO pollwick_texts(page, field, seq, value)
  SELECT r.page, t.field, r.seq, t.value
  FROM unnest($8::text[], $9::text[], $10::text[]) AS t(id, field, value)
  JOIN new_responses AS r USING (id)
  ON CONFLICT DO NOTHING),
new_tallies AS (
  INSERT INTO pollwick_tallies(page, field, value, slot, count)
  SELECT r.page, t.field, t.value, $15::integer, sum(t.count)
  FROM unnest($11::text[], $12::text[], $13::text[], $14::bigint[])
    AS t(id, field, value, count)
  JOIN new_responses AS r USING (id)
  GROUP BY r.page, t.field, t.value
  ON CONFLICT (page, field, value, slot) DO UPDATE
    SET count = pollwick_tallies.count + EXCLUDED.count)
INSERT INTO pollwick_pages(page, slot, responses, first_at, last_at)
SELECT page, $15::integer, count(*), min(received_at), max(received_at)
FROM new_responses GROUP BY page
ON CONFLICT (page, slot) DO UPDATE SET
  responses = pollwick_pages.responses + EXCLUDED.responses,
  first_at = LEAST(pollwick_pages.first_at, EXCLUDED.first_at),
  last_at = GREATEST(pollwick_pages.last_at, EXCLUDED.last_at)
)";

// `values` as the text of a PostgreSQL array: {"a","b\"c"}.
std::string ArrayText(const std::vector<std::string>& values) {
  std::string text = "{";
  for (const std::string& value : values) {
    if (text.size() > 1) text += ',';
    text += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "}";
}

// `bytes` as bytea's text form: \x and two hex digits a byte.
std::string HexBytea(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "\\x";
  text.reserve(2 + 2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A failed statement, and whether trying again may help.
class PostgresError : public StoreError {
 public:
  PostgresError(const std::string& message, bool retry)
      : StoreError(message), retry_(retry) {}
  bool retry() const { return retry_; }

 private:
  bool retry_;
};

struct Param {
  std::string text;
  bool binary = false;
};

}  // namespace

class PostgresStore::Connection {
 public:
  explicit Connection(const std::string& address) { Connect(address); }
  ~Connection() { PQfinish(db_); }

  // Runs one statement; rows come back as text.
  PGresult* Run(const std::string& sql, const std::vector<Param>& params = {}) {
    if (params.empty()) {
      // Without parameters a script of several statements may run.
      return Check(PQexec(db_, sql.c_str()));
    }
    const Values values(params);
    return Check(PQexecParams(db_, sql.c_str(), static_cast<int>(params.size()),
                              nullptr, values.values.data(),
                              values.lengths.data(), values.formats.data(), 0));
  }

  // Runs the statement `sql`, prepared as `name` once per session.
  PGresult* RunPrepared(const char* name, const char* sql,
                        const std::vector<Param>& params) {
    if (!prepared_.contains(name)) {
      Check(PQprepare(db_, name, sql, 0, nullptr));
      prepared_.insert(name);
    }
    const Values values(params);
    return Check(PQexecPrepared(db_, name, static_cast<int>(params.size()),
                                values.values.data(), values.lengths.data(),
                                values.formats.data(), 0));
  }

  // Frees the results of the statements run so far.
  void Clear() {
    for (PGresult* result : results_) PQclear(result);
    results_.clear();
  }

  // Reconnects when the connection was lost; true when it did, and so
  // holds none of the session locks it held before.
  bool Heal(const std::string& address) {
    Clear();
    if (PQstatus(db_) == CONNECTION_OK) return false;
    PQfinish(db_);
    db_ = nullptr;
    Connect(address);
    return true;
  }

  void Rollback() {
    if (PQstatus(db_) != CONNECTION_OK) return;
    PQclear(PQexec(db_, "ROLLBACK"));
  }

 private:
  void Connect(const std::string& address) {
    prepared_.clear();
    db_ = PQconnectdb(address.c_str());
    if (PQstatus(db_) != CONNECTION_OK) {
      std::string message = PQerrorMessage(db_);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      PQfinish(db_);
      db_ = nullptr;
      throw PostgresError("cannot connect to PostgreSQL: " + message, false);
    }
    // Notices ("table exists, skipping") are not the user's business.
    PQsetNoticeProcessor(
        db_, [](void*, const char*) {}, nullptr);
  }

  // The parameters as libpq takes them.
  struct Values {
    explicit Values(const std::vector<Param>& params) {
      for (const Param& param : params) {
        values.push_back(param.text.c_str());
        lengths.push_back(static_cast<int>(param.text.size()));
        formats.push_back(param.binary ? 1 : 0);
      }
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
  };

  // `result` when its statement succeeded, kept until Clear(); else throws.
  PGresult* Check(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      results_.push_back(result);
      return result;
    }
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state ? state : "";
    std::string message = PQerrorMessage(db_);
    PQclear(result);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // A lost connection, a deadlock or a serialization failure: the
    // transaction did not happen, and may be tried again.
    const bool retry =
        PQstatus(db_) != CONNECTION_OK || code == "40001" || code == "40P01";
    throw PostgresError("PostgreSQL: " + message, retry);
  }

  PGconn* db_ = nullptr;
  std::vector<PGresult*> results_;
  std::set<std::string, std::less<>> prepared_;  // in this session
};

namespace {

std::string Value(PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column),
                     PQgetlength(result, row, column));
}

std::int64_t Number(PGresult* result, int row, int column) {
  return std::stoll(Value(result, row, column));
}

std::vector<StoredResponse> ReadResponses(PGresult* result) {
  std::vector<StoredResponse> rows;
  for (int row = 0; row < PQntuples(result); ++row) {
    rows.push_back({Number(result, row, 0), Value(result, row, 1),
                    Value(result, row, 2),
                    DecodeFields(Value(result, row, 3))});
  }
  return rows;
}

}  // namespace

PostgresStore::PostgresStore(std::string address)
    : address_(std::move(address)),
      writer_(std::make_unique<Connection>(address_)) {
  Connection& db = *writer_;
  try {
    db.Run("BEGIN");
    db.Run(kSchemaLock);
    db.Run(
        "CREATE TABLE IF NOT EXISTS pollwick_schema(version integer NOT "
        "NULL)");
    PGresult* version = db.Run("SELECT max(version) FROM pollwick_schema");
    if (PQgetisnull(version, 0, 0)) {
      db.Run(kSchema);
    } else if (Number(version, 0, 0) > kSchemaVersion) {
      throw StoreError("the database was made by a newer pollwick (schema " +
                       Value(version, 0, 0) + ")");
    } else if (Number(version, 0, 0) == 1) {
      db.Run(kFromVersion1);
    }
    db.Run("COMMIT");
    db.Clear();
  } catch (...) {
    db.Rollback();
    db.Clear();
    throw;
  }
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::Add(std::span<const NewResponse> batch) {
  std::lock_guard lock(writer_mutex_);
  for (int attempt = 1;; ++attempt) {
    try {
      if (writer_->Heal(address_)) slot_ = -1;
      if (slot_ < 0) slot_ = ClaimSlot(*writer_);
      AddOnce(*writer_, batch);
      return;
    } catch (const PostgresError& failure) {
      writer_->Rollback();
      writer_->Clear();
      if (!failure.retry() || attempt == kAttempts) throw;
    }
  }
}

// The lowest slot that no other live session holds, kept by this session
// until it ends: a writer that reconnects claims one anew, as its old
// session may yet be alive in the server.
int PostgresStore::ClaimSlot(Connection& db) {
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    PGresult* claimed = db.Run("SELECT pg_try_advisory_lock($1, $2)",
                               {{kSlotLock}, {std::to_string(slot)}});
    const bool ours = Value(claimed, 0, 0) == "t";
    db.Clear();
    if (ours) return slot;
  }
  throw StoreError("PostgreSQL: no free counter slot among " +
                   std::to_string(kMaxSlots));
}

void PostgresStore::AddOnce(Connection& db,
                            std::span<const NewResponse> batch) {
  // One array per column. A response twice in the batch counts once.
  std::vector<std::string> responses[7], texts[3], tallies[4];
  std::set<std::string_view> ids;
  for (const NewResponse& response : batch) {
    if (!ids.insert(response.id).second) continue;
    responses[0].push_back(response.id);
    responses[1].push_back(response.page);
    responses[2].push_back(response.received_at);
    responses[3].push_back(response.remote);
    responses[4].push_back(response.user_agent);
    responses[5].push_back(HexBytea(response.body));
    responses[6].push_back(EncodeFields(response.fields));
    for (const FormField& text : response.texts) {
      texts[0].push_back(response.id);
      texts[1].push_back(text.name);
      texts[2].push_back(text.value);
    }
    for (const auto& [key, count] : response.tallies) {
      tallies[0].push_back(response.id);
      tallies[1].push_back(key.field);
      tallies[2].push_back(key.value);
      tallies[3].push_back(std::to_string(count));
    }
  }
  std::vector<Param> params;
  for (const auto& column : responses) params.push_back({ArrayText(column)});
  for (const auto& column : texts) params.push_back({ArrayText(column)});
  for (const auto& column : tallies) params.push_back({ArrayText(column)});
  params.push_back({std::to_string(slot_)});
  db.RunPrepared("pollwick_add", kAddBatch, params);
  db.Clear();
}

ConnectionPool<PostgresStore::Connection>::Loan PostgresStore::Borrow() {
  auto db = readers_.Borrow(
      [this] { return std::make_unique<Connection>(address_); });
  db->Heal(address_);
  return db;
}

std::vector<PageSummary> PostgresStore::Pages() {
  auto db = Borrow();
  PGresult* result = db->Run(
      "SELECT page, sum(responses), min(first_at), max(last_at) FROM "
      "pollwick_pages GROUP BY page ORDER BY page");
  std::vector<PageSummary> pages;
  for (int row = 0; row < PQntuples(result); ++row) {
    pages.push_back({Value(result, row, 0), Number(result, row, 1),
                     Value(result, row, 2), Value(result, row, 3)});
  }
  return pages;
}

PageSummary PostgresStore::Summary(std::string_view page) {
  auto db = Borrow();
  PGresult* result = db->Run(
      "SELECT sum(responses), min(first_at), max(last_at) FROM "
      "pollwick_pages WHERE page = $1",
      {{std::string(page)}});
  PageSummary summary;
  summary.page = std::string(page);
  if (!PQgetisnull(result, 0, 0)) {
    summary.responses = Number(result, 0, 0);
    summary.first_at = Value(result, 0, 1);
    summary.last_at = Value(result, 0, 2);
  }
  return summary;
}

std::map<TallyKey, std::int64_t> PostgresStore::Tallies(std::string_view page) {
  auto db = Borrow();
  PGresult* result = db->Run(
      "SELECT field, value, sum(count) FROM pollwick_tallies WHERE page = $1 "
      "GROUP BY field, value",
      {{std::string(page)}});
  std::map<TallyKey, std::int64_t> tallies;
  for (int row = 0; row < PQntuples(result); ++row) {
    tallies[{Value(result, row, 0), Value(result, row, 1)}] =
        Number(result, row, 2);
  }
  return tallies;
}

std::vector<StoredResponse> PostgresStore::ResponsesAfter(std::string_view page,
                                                          std::int64_t after,
                                                          int limit) {
  auto db = Borrow();
  return ReadResponses(db->Run(
      "SELECT seq, id, received_at, fields FROM pollwick_responses WHERE "
      "page = $1 AND seq > $2 ORDER BY seq LIMIT $3",
      {{std::string(page)}, {std::to_string(after)}, {std::to_string(limit)}}));
}

std::vector<StoredResponse> PostgresStore::ResponsesBefore(
    std::string_view page, std::int64_t before, int limit) {
  auto db = Borrow();
  return ReadResponses(db->Run(
      "SELECT seq, id, received_at, fields FROM pollwick_responses WHERE "
      "page = $1 AND seq < $2 ORDER BY seq DESC LIMIT $3",
      {{std::string(page)},
       {std::to_string(before)},
       {std::to_string(limit)}}));
}

std::vector<TextAnswer> PostgresStore::TextsBefore(std::string_view page,
                                                   std::string_view field,
                                                   std::int64_t before,
                                                   int limit) {
  auto db = Borrow();
  PGresult* result = db->Run(
      "SELECT seq, value FROM pollwick_texts WHERE page = $1 AND field = $2 "
      "AND seq < $3 ORDER BY seq DESC LIMIT $4",
      {{std::string(page)},
       {std::string(field)},
       {std::to_string(before)},
       {std::to_string(limit)}});
  std::vector<TextAnswer> texts;
  for (int row = 0; row < PQntuples(result); ++row) {
    texts.push_back({Number(result, row, 0), Value(result, row, 1)});
  }
  return texts;
}

std::string PostgresStore::KeptToken(std::string_view fresh) {
  auto db = Borrow();
  db->Run(
      "INSERT INTO pollwick_settings(name, value) VALUES('token', $1) ON "
      "CONFLICT DO NOTHING",
      {{std::string(fresh)}});
  PGresult* result =
      db->Run("SELECT value FROM pollwick_settings WHERE name = 'token'");
  return Value(result, 0, 0);
}

}  // namespace pollwick

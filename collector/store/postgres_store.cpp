/*
 * Keeps pollwick's responses, counters, fact blocks, page settings and notify outbox in PostgreSQL
 * through libpq. One writer connection, guarded by writer_mutex_, stores and deletes under a
 * counter slot it claims. It runs a write again after a lost connection, a deadlock or a
 * serialization failure. Reads borrow pooled connections. Adding a batch runs one prepared
 * statement; responses of closed or limited pages, and changes of a page load, are then settled in
 * transactions of their own under advisory locks. Filtered reads scan the fact blocks, or the
 * index of answers when a key is rare, and then fetch responses by seq in growing chunks.
 */
#include "collector/store/postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "collector/store/batch_counters.h"
#include "collector/store/legacy_facts.h"
#include "collector/store/required_text.h"
#include "collector/store/response_facts.h"
#include "collector/store/tallies.h"
#include "collector/survey/access_token.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// The constructor brings any older schema up to this one step by step, and refuses a database
// whose schema is newer.
constexpr int kSchemaVersion = 6;
// Every process takes this lock while it makes or checks the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(74782610)";
// A writer holds the session lock (kSlotLock, n) while it writes slot n.
constexpr const char* kSlotLock = "74782611";
// Each transaction that stores responses of a page with a closing rule
// holds (kPageLock, hashtext(page)) until it ends.
constexpr const char* kPageLock = "74782612";
// Each transaction that changes or deletes a response of a page load holds
// (kLoadLock, hashtext(load_id)) until it ends.
constexpr const char* kLoadLock = "74782613";
// More slots than any database takes connections: past it, something else
// holds these locks.
constexpr int kMaxSlots = 10000;
// A write that fails with a retryable error is run at most this many times in all, the first try
// included.
constexpr int kAttempts = 3;
// Facts rows read per statement.
constexpr int kChunk = 5000;

// The tables that schema 3 added: see sqlite_store.cpp, but for the
// facts, which come in blocks (fact_blocks.h), and the index of answers,
// which holds the payload of each response it lists, so that a filter on
// a rare answer reads nothing else. Blocks are not compressed: facts hardly
// shrink, and a count would pay to expand them.
#define POLLWICK_FACT_TABLES                                                   \
  "CREATE TABLE pollwick_answer_keys(\n"                                       \
  "  id bigserial PRIMARY KEY, page text NOT NULL, field text NOT NULL,\n"     \
  "  value text NOT NULL, UNIQUE(page, field, value));\n"                      \
  "CREATE TABLE pollwick_fact_blocks(\n"                                       \
  "  page text NOT NULL, slot integer NOT NULL, block bigint NOT NULL,\n"      \
  "  first_seq bigint NOT NULL, last_seq bigint NOT NULL,\n"                   \
  "  min_at bigint NOT NULL, max_at bigint NOT NULL, data bytea NOT NULL,\n"   \
  "  PRIMARY KEY(page, slot, block));\n"                                       \
  "ALTER TABLE pollwick_fact_blocks ALTER COLUMN data SET STORAGE EXTERNAL;\n" \
  "CREATE TABLE pollwick_choices(\n"                                           \
  "  key bigint NOT NULL, first_seq bigint NOT NULL,\n"                        \
  "  last_seq bigint NOT NULL, items bytea NOT NULL,\n"                        \
  "  PRIMARY KEY(key, first_seq));\n"                                          \
  "CREATE TABLE pollwick_quarters(\n"                                          \
  "  page text NOT NULL, quarter bigint NOT NULL, slot integer NOT NULL,\n"    \
  "  count bigint NOT NULL, PRIMARY KEY(page, quarter, slot));\n"              \
  "CREATE TABLE pollwick_kept_pages(page text PRIMARY KEY,\n"                  \
  "  bytes bytea NOT NULL);\n"                                                 \
  "INSERT INTO pollwick_schema VALUES(3);\n"

// The tables that schema 4 added: each page's settings, and the
// fingerprints of the posts of the last minutes (response_store.h).
#define POLLWICK_SETTINGS_TABLES                                      \
  "CREATE TABLE pollwick_page_settings(\n"                            \
  "  page text PRIMARY KEY, open boolean NOT NULL, closes_at text,\n" \
  "  closes_after bigint, one_per_browser boolean NOT NULL,\n"        \
  "  thank_you text NOT NULL, notify_url text,\n"                     \
  "  notify_secret text NOT NULL);\n"                                 \
  "CREATE TABLE pollwick_recent_posts(\n"                             \
  "  fingerprint text PRIMARY KEY, at bigint NOT NULL);\n"            \
  "CREATE INDEX pollwick_recent_posts_by_time\n"                      \
  "  ON pollwick_recent_posts(at);\n"                                 \
  "INSERT INTO pollwick_schema VALUES(4);\n"

// The table that schema 5 added: the notify outbox (notify_outbox.h), its
// times in the server's unix milliseconds. A row is leased by moving its
// due_at past the lease, and the lease is named by that time.
#define POLLWICK_OUTBOX_TABLES                                            \
  "CREATE TABLE pollwick_notify_outbox(\n"                                \
  "  id bigserial PRIMARY KEY, response_id text NOT NULL,\n"              \
  "  page text NOT NULL, created_at bigint NOT NULL,\n"                   \
  "  due_at bigint NOT NULL, attempts integer NOT NULL);\n"               \
  "CREATE INDEX pollwick_notify_outbox_due ON pollwick_notify_outbox(\n"  \
  "  due_at);\n"                                                          \
  "CREATE INDEX pollwick_notify_outbox_page ON pollwick_notify_outbox(\n" \
  "  page);\n"                                                            \
  "CREATE TABLE pollwick_notify_status(page text PRIMARY KEY,\n"          \
  "  status text NOT NULL);\n"                                            \
  "INSERT INTO pollwick_schema VALUES(5);\n"

// The step of schema 6: one response per page load, and its revisions
// (response_store.h). A response keeps its revision, 1 for its first
// answers, and the page load it came from, null for a post without one;
// a page has at most one response per load. pollwick_revisions holds the
// answers a response held before each change, by its id and the revision
// they were; the facts, texts, choices and counters hold the latest
// revision only, and a response leaves with its revisions. The settings'
// columns of this step are null in a row saved before it: the setting's
// default. The step also puts the form secret into pollwick_settings
// (MakeFormSecret).
#define POLLWICK_REVISION_TABLES                                         \
  "ALTER TABLE pollwick_responses\n"                                     \
  "  ADD COLUMN revision bigint NOT NULL DEFAULT 1,\n"                   \
  "  ADD COLUMN load_id text;\n"                                         \
  "CREATE UNIQUE INDEX pollwick_responses_by_load\n"                     \
  "  ON pollwick_responses(page, load_id);\n"                            \
  "CREATE TABLE pollwick_revisions(\n"                                   \
  "  id text NOT NULL, revision bigint NOT NULL, received_at text NOT\n" \
  "  NULL, remote text NOT NULL, user_agent text NOT NULL, body bytea\n" \
  "  NOT NULL, fields text NOT NULL, PRIMARY KEY(id, revision));\n"      \
  "ALTER TABLE pollwick_page_settings ADD COLUMN language text,\n"       \
  "  ADD COLUMN as_written boolean, ADD COLUMN allow_changes boolean,\n" \
  "  ADD COLUMN kiosk boolean, ADD COLUMN change_minutes bigint,\n"      \
  "  ADD COLUMN required text;\n"                                        \
  "INSERT INTO pollwick_schema VALUES(6);\n"

// The server's clock in unix milliseconds, the same all through a
// statement.
#define POLLWICK_NOW_MS \
  "(extract(epoch FROM statement_timestamp()) * 1000)::bigint"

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
  PRIMARY KEY(page, slot));
CREATE TABLE pollwick_settings(name text PRIMARY KEY, value text NOT NULL);
)" POLLWICK_FACT_TABLES POLLWICK_SETTINGS_TABLES POLLWICK_OUTBOX_TABLES
    POLLWICK_REVISION_TABLES;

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

// From version 2: the first and last times come from the facts, which
// deleting keeps right; UpgradeFacts writes the facts. A version-2 process
// still running fails its commits, as its pages upsert names columns that
// are gone.
constexpr const char* kFromVersion2 =
    "ALTER TABLE pollwick_pages DROP COLUMN first_at, DROP COLUMN "
    "last_at;\n" POLLWICK_FACT_TABLES;
// Each later step is the same text a new database runs, so an upgraded database and a new one end
// up with the same tables.
constexpr const char* kFromVersion3 = POLLWICK_SETTINGS_TABLES;
constexpr const char* kFromVersion4 = POLLWICK_OUTBOX_TABLES;
constexpr const char* kFromVersion5 = POLLWICK_REVISION_TABLES;
#undef POLLWICK_FACT_TABLES
#undef POLLWICK_SETTINGS_TABLES
#undef POLLWICK_OUTBOX_TABLES
#undef POLLWICK_REVISION_TABLES

// A whole batch in one statement, and so in one transaction: only the
// responses not stored before (by their id or their page load, $27) come
// back from their insert, each as revision $28, and only their
// texts, facts and counters are added, to this writer's slot ($15). The
// facts of each page go to the end of the writer's open block of that page
// ($21, $22: pages and blocks; a page without one starts a block named by
// its first seq); the statement returns each block's size. Each column
// comes as one array, so the statement is the same for every batch and is
// prepared once per session; it takes one round trip.
//
// With $25 true, the responses of pages that are closed or have a limit
// are held back: the statement touches nothing of theirs and names them
// 'held'. A response whose fingerprint ($23) was stored within $26 seconds
// before its time ($24) is not stored, nor is one whose id or page load
// was: they come back 'repeated'. The fingerprint's row is taken or renewed
// only by the response that is stored. Each response stored of a page with a
// notify address gets its notify outbox row.
constexpr const char* kAddBatch = R"(
WITH incoming AS (
  SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[],
                       $5::text[], $6::bytea[], $7::text[], $23::text[],
                       $24::bigint[], $27::text[])
    AS i(id, page, received_at, remote, user_agent, body, fields,
         fingerprint, at, load_id)),
held AS (
  SELECT i.id FROM incoming AS i JOIN pollwick_page_settings AS s
    USING (page)
  WHERE $25::boolean AND (NOT s.open OR s.closes_after IS NOT NULL)),
fresh AS (
  INSERT INTO pollwick_recent_posts(fingerprint, at)
  SELECT fingerprint, at FROM incoming
  WHERE fingerprint <> '' AND id NOT IN (SELECT id FROM held)
  ON CONFLICT (fingerprint) DO UPDATE SET at = EXCLUDED.at
    WHERE pollwick_recent_posts.at < EXCLUDED.at - $26::bigint
  RETURNING fingerprint),
new_responses AS (
  INSERT INTO pollwick_responses(id, page, received_at, remote, user_agent,
                                 body, fields, revision, load_id)
  SELECT id, page, received_at, remote, user_agent, body, fields,
         $28::bigint, NULLIF(load_id, '')
  FROM incoming
  WHERE id NOT IN (SELECT id FROM held)
    AND (fingerprint = '' OR fingerprint IN (SELECT fingerprint FROM fresh))
  ON CONFLICT DO NOTHING
  RETURNING id, seq, page),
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
    SET count = pollwick_tallies.count + EXCLUDED.count),
new_facts AS (
  SELECT r.page, r.seq, f.at, f.payload
  FROM unnest($16::text[], $17::bigint[], $18::bytea[]) AS f(id, at, payload)
  JOIN new_responses AS r USING (id)),
new_choices AS (
  INSERT INTO pollwick_choices(key, first_seq, last_seq, items)
  SELECT c.key, min(f.seq), max(f.seq),
         string_agg(int8send(f.seq) || f.payload, ''::bytea ORDER BY f.seq)
  FROM unnest($19::text[], $20::bigint[]) AS c(id, key)
  JOIN new_responses AS r USING (id)
  JOIN new_facts AS f ON f.seq = r.seq
  GROUP BY c.key),
new_quarters AS (
  INSERT INTO pollwick_quarters(page, quarter, slot, count)
  SELECT page, at - at % 900, $15::integer, count(*) FROM new_facts
  GROUP BY 1, 2
  ON CONFLICT (page, quarter, slot) DO UPDATE
    SET count = pollwick_quarters.count + EXCLUDED.count),
new_pages AS (
  INSERT INTO pollwick_pages(page, slot, responses)
  SELECT page, $15::integer, count(*) FROM new_responses GROUP BY page
  ON CONFLICT (page, slot) DO UPDATE SET
    responses = pollwick_pages.responses + EXCLUDED.responses),
new_blocks AS (
  INSERT INTO pollwick_fact_blocks(page, slot, block, first_seq, last_seq,
                                   min_at, max_at, data)
  SELECT f.page, $15::integer, coalesce(o.block, min(f.seq)), min(f.seq),
         max(f.seq), min(f.at), max(f.at),
         string_agg(int8send(f.seq) || f.payload, ''::bytea ORDER BY f.seq)
  FROM new_facts AS f
  LEFT JOIN unnest($21::text[], $22::bigint[]) AS o(page, block)
    ON o.page = f.page
  GROUP BY f.page, o.block
  ON CONFLICT (page, slot, block) DO UPDATE SET
    data = pollwick_fact_blocks.data || EXCLUDED.data,
    first_seq = LEAST(pollwick_fact_blocks.first_seq, EXCLUDED.first_seq),
    last_seq = GREATEST(pollwick_fact_blocks.last_seq, EXCLUDED.last_seq),
    min_at = LEAST(pollwick_fact_blocks.min_at, EXCLUDED.min_at),
    max_at = GREATEST(pollwick_fact_blocks.max_at, EXCLUDED.max_at)
  RETURNING page, block, length(data) AS size),
new_notices AS (
  INSERT INTO pollwick_notify_outbox(response_id, page, created_at, due_at,
                                     attempts)
  SELECT r.id, r.page, )" POLLWICK_NOW_MS ", " POLLWICK_NOW_MS R"(, 0
  FROM new_responses AS r JOIN pollwick_page_settings AS s USING (page)
  WHERE s.notify_url IS NOT NULL)
SELECT 'block', page, block, size::bigint FROM new_blocks
UNION ALL
SELECT 'held', id, NULL, NULL FROM held
UNION ALL
SELECT 'repeated', id, NULL, NULL FROM incoming
WHERE id NOT IN (SELECT id FROM held)
  AND id NOT IN (SELECT id FROM new_responses)
)";

// Counters changed by deleting or by an upgrade, one array per column, in
// the slot $10.
constexpr const char* kAddCounters = R"(
WITH new_tallies AS (
  INSERT INTO pollwick_tallies(page, field, value, slot, count)
  SELECT page, field, value, $10::integer, count
  FROM unnest($1::text[], $2::text[], $3::text[], $4::bigint[])
    AS t(page, field, value, count)
  ON CONFLICT (page, field, value, slot) DO UPDATE
    SET count = pollwick_tallies.count + EXCLUDED.count),
new_quarters AS (
  INSERT INTO pollwick_quarters(page, quarter, slot, count)
  SELECT page, quarter, $10::integer, count
  FROM unnest($5::text[], $6::bigint[], $7::bigint[]) AS q(page, quarter, count)
  ON CONFLICT (page, quarter, slot) DO UPDATE
    SET count = pollwick_quarters.count + EXCLUDED.count)
INSERT INTO pollwick_pages(page, slot, responses)
SELECT page, $10::integer, count
FROM unnest($8::text[], $9::bigint[]) AS p(page, count)
ON CONFLICT (page, slot) DO UPDATE SET
  responses = pollwick_pages.responses + EXCLUDED.responses
)";

// `values` as the text of a PostgreSQL array: {"a","b\"c"}.
std::string ArrayText(const std::vector<std::string>& values) {
  // Every element is quoted, so an empty string stays an element, and commas or braces inside need
  // no escape; only a quote or a backslash gets one. An empty vector gives {}.
  std::string text = "{";
  for (const std::string& value : values) {
    // Anything past the opening brace means an element was written, so a comma goes before every
    // element but the first.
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
  // The bytes 0x0a and 0xff give \x0aff. This is the form a bytea[] array's elements are read in.
  std::string text = "\\x";
  text.reserve(2 + 2 * bytes.size());
  for (const char c : bytes) {
    // Read as unsigned, so a byte above 0x7f gives its two digits without sign extension.
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A failed statement, and whether trying again may help.
class PostgresError : public StoreError {
 public:
  // The write loops of Add and Delete read retry to choose between running the write again and
  // rethrowing.
  PostgresError(const std::string& message, bool retry)
      : StoreError(message), retry_(retry) {}
  bool retry() const { return retry_; }

 private:
  bool retry_;
};

// One statement parameter: text, or raw bytes in libpq's binary format when binary is set, as
// KeepPage sends its bytea.
struct Param {
  std::string text;
  bool binary = false;
};

}  // namespace

class PostgresStore::Connection {
 public:
  // Connect throws when the server cannot be reached, so a Connection that exists was connected at
  // least once.
  explicit Connection(const std::string& address) { Connect(address); }
  ~Connection() { PQfinish(db_); }

  // Runs one statement; rows come back as text.
  PGresult* Run(const std::string& sql, const std::vector<Param>& params = {}) {
    if (params.empty()) {
      // Without parameters a script of several statements may run.
      return Check(PQexec(db_, sql.c_str()));
    }
    // Values points into the strings of params, which outlive the call.
    const Values values(params);
    // The last argument 0 asks for text results: values come back as PostgreSQL prints them, such
    // as t or f for a boolean.
    return Check(PQexecParams(db_, sql.c_str(), static_cast<int>(params.size()),
                              nullptr, values.values.data(),
                              values.lengths.data(), values.formats.data(), 0));
  }

  // Runs one statement; rows come back in binary (bytea as its bytes,
  // bigint as 8 bytes, big-endian).
  PGresult* RunBinary(const std::string& sql,
                      const std::vector<Param>& params) {
    const Values values(params);
    // Result format 1: a bigint column comes as 8 bytes for BinaryNumber, and a bytea as its raw
    // bytes for BinaryValue, with no hex to undo.
    return Check(PQexecParams(db_, sql.c_str(), static_cast<int>(params.size()),
                              nullptr, values.values.data(),
                              values.lengths.data(), values.formats.data(), 1));
  }

  // Runs the statement `sql`, prepared as `name` once per session.
  PGresult* RunPrepared(const char* name, const char* sql,
                        const std::vector<Param>& params) {
    // prepared_ names the statements this session has prepared. Connect empties it, so after a
    // reconnect each statement is prepared again before its first run.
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
    // Each PGresult that Check accepted is owned here until this call. A pointer returned by Run
    // is valid only until Clear, so callers copy what they need first.
    for (PGresult* result : results_) PQclear(result);
    results_.clear();
  }

  // Reconnects when the connection was lost; true when it did, and so
  // holds none of the session locks it held before.
  bool Heal(const std::string& address) {
    // Results of the old session are freed first, whether or not the connection is replaced.
    Clear();
    if (PQstatus(db_) == CONNECTION_OK) return false;
    PQfinish(db_);
    db_ = nullptr;
    // Connect throws when the server is still unreachable; db_ was set to null just before, so no
    // freed handle is kept.
    Connect(address);
    return true;
  }

  void Rollback() {
    // The result of ROLLBACK is freed at once rather than kept, and its failure is ignored; on a
    // lost connection the server ends the session's transaction itself.
    if (PQstatus(db_) != CONNECTION_OK) return;
    PQclear(PQexec(db_, "ROLLBACK"));
  }

 private:
  void Connect(const std::string& address) {
    // Statements prepared in an old session do not exist in the new one.
    prepared_.clear();
    db_ = PQconnectdb(address.c_str());
    if (PQstatus(db_) != CONNECTION_OK) {
      std::string message = PQerrorMessage(db_);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      // PQconnectdb returns a handle even when it fails, and that handle must still be freed.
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
    // Three parallel vectors, one entry per parameter. libpq reads the lengths only for binary
    // parameters and reads text ones up to their terminating zero.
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
    // A statement that returns rows or none counts as success; its result joins results_ until
    // Clear.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      results_.push_back(result);
      return result;
    }
    // The SQLSTATE, absent when the connection broke before the server answered.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state ? state : "";
    // The connection's message is taken before the result is freed; its trailing newlines are cut.
    std::string message = PQerrorMessage(db_);
    PQclear(result);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // A lost connection, a deadlock or a serialization failure: the
    // transaction did not happen, and may be tried again.
    const bool retry =
        PQstatus(db_) != CONNECTION_OK || code == "40001" || code == "40P01";
    // Any other error, such as a broken constraint or a bad statement, is thrown as not worth
    // retrying.
    throw PostgresError("PostgreSQL: " + message, retry);
  }

  PGconn* db_ = nullptr;
  std::vector<PGresult*> results_;
  // std::less<> lets contains take a const char* without building a string.
  std::set<std::string, std::less<>> prepared_;  // in this session
};

namespace {

// The length comes from libpq, so a value with any bytes is copied whole; libpq gives a NULL as an
// empty string.
std::string Value(PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column),
                     PQgetlength(result, row, column));
}

std::int64_t Number(PGresult* result, int row, int column) {
  const std::string text = Value(result, row, column);
  // A value that ParseNumber does not accept throws a StoreError naming the text, so a column read
  // as a number must hold one.
  const auto number =
      ParseNumber<std::int64_t>(text, std::numeric_limits<std::int64_t>::min());
  if (!number) throw StoreError("database: '" + text + "' is no number");
  return *number;
}

// bytea's text form back to bytes.
std::string FromHexBytea(std::string_view text) {
  std::string bytes;
  // Text without the \x prefix gives no bytes.
  if (!text.starts_with("\\x")) return bytes;
  const auto digit = [](char c) {
    // c | 0x20 lowers an ASCII letter, so 'A' and 'a' both give 10. Digits fall at or below '9'
    // and take the first branch.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  // Takes two digits a step, and leaves out a lone digit at the end. Example: \x41ff gives the
  // bytes 0x41 and 0xff.
  for (std::size_t at = 2; at + 1 < text.size(); at += 2) {
    bytes += static_cast<char>(digit(text[at]) << 4 | digit(text[at + 1]));
  }
  return bytes;
}

// Their order is the column order ReadResponses reads by number.
constexpr const char* kResponseColumns =
    "seq, id, received_at, fields, remote, user_agent, revision";

std::vector<StoredResponse> ReadResponses(PGresult* result) {
  std::vector<StoredResponse> rows;
  for (int row = 0; row < PQntuples(result); ++row) {
    // Columns follow kResponseColumns; earlier stays empty here and is filled by ReadEarlier where
    // a caller needs it.
    rows.push_back({Number(result, row, 0),
                    Value(result, row, 1),
                    Value(result, row, 2),
                    DecodeFields(Value(result, row, 3)),
                    Value(result, row, 4),
                    Value(result, row, 5),
                    Number(result, row, 6),
                    {}});
  }
  return rows;
}

std::string Text(std::int64_t number) { return std::to_string(number); }

// A bigint of a binary result.
std::int64_t BinaryNumber(PGresult* result, int row, int column) {
  // Big-endian: the bytes 00 00 00 00 00 00 01 02 give 258. The cast back to signed keeps negative
  // numbers, which PostgreSQL sends in two's complement.
  const char* bytes = PQgetvalue(result, row, column);
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return static_cast<std::int64_t>(value);
}

// A view into the result, valid only until the connection's Clear frees it.
std::string_view BinaryValue(PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column),
          static_cast<std::size_t>(PQgetlength(result, row, column))};
}

// A block of facts the database gave back that cannot be read.
[[noreturn]] void BrokenBlock() {
  throw StoreError("PostgreSQL: a block of facts is broken");
}

// Whether `response` holds the search in one of `fields`.
bool Found(const StoredResponse& response, const std::string& search,
           const std::set<std::string, std::less<>>& fields) {
  // An empty search matches every response. Otherwise only fields named in `fields` are searched,
  // through ContainsFolded.
  if (search.empty()) return true;
  return std::any_of(response.fields.begin(), response.fields.end(),
                     [&](const FormField& field) {
                       return fields.contains(field.name) &&
                              ContainsFolded(field.value, search);
                     });
}

}  // namespace

PostgresStore::PostgresStore(std::string address)
    : address_(std::move(address)),
      writer_(std::make_unique<Connection>(address_)) {
  Connection& db = *writer_;
  // The whole check or upgrade is one transaction under kSchemaLock, a transaction-level advisory
  // lock. A second process starting at the same time waits, then finds the schema already current.
  try {
    db.Run("BEGIN");
    db.Run(kSchemaLock);
    db.Run(
        "CREATE TABLE IF NOT EXISTS pollwick_schema(version integer NOT "
        "NULL)");
    PGresult* version = db.Run("SELECT max(version) FROM pollwick_schema");
    // max over an empty table is NULL: a new database gets the whole schema and a form secret.
    if (PQgetisnull(version, 0, 0)) {
      db.Run(kSchema);
      MakeFormSecret(db);
    } else if (Number(version, 0, 0) > kSchemaVersion) {
      throw StoreError("the database was made by a newer pollwick (schema " +
                       Value(version, 0, 0) + ")");
    } else if (Number(version, 0, 0) < kSchemaVersion) {
      // Steps run from the found version upward. Found 2 runs kFromVersion2 with UpgradeFacts,
      // then the steps from 3, 4 and 5; found 5 runs only kFromVersion5 and the form secret's
      // step.
      const std::int64_t found = Number(version, 0, 0);
      if (found == 1) db.Run(kFromVersion1);
      if (found <= 2) {
        db.Run(kFromVersion2);
        UpgradeFacts(db);
      }
      if (found <= 3) db.Run(kFromVersion3);
      if (found <= 4) db.Run(kFromVersion4);
      db.Run(kFromVersion5);
      MakeFormSecret(db);
    }
    // Read on every start, whether the database is new, upgraded or already current.
    PGresult* secret = db.Run(
        "SELECT value FROM pollwick_settings WHERE name = 'form_secret'");
    if (PQntuples(secret) == 0) {
      throw StoreError("the database holds no form secret");
    }
    form_secret_ = Value(secret, 0, 0);
    db.Run("COMMIT");
    db.Clear();
  } catch (...) {
    // Rolling back also ends the schema lock. key_ids_ is emptied because ids cached during a
    // failed upgrade may name rows that were rolled back.
    db.Rollback();
    db.Clear();
    key_ids_.clear();
    throw;
  }
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::MakeFormSecret(Connection& db) {
  // ON CONFLICT DO NOTHING keeps a secret that is already stored.
  db.Run(
      "INSERT INTO pollwick_settings(name, value) VALUES('form_secret', $1) "
      "ON CONFLICT DO NOTHING",
      {{RandomHex(32)}});
}

std::string PostgresStore::FormSecret() { return form_secret_; }

// The facts of the responses of version 2, and the counters of keys that
// version did not have (see legacy_facts.h), in slot 0.
void PostgresStore::UpgradeFacts(Connection& db) {
  // The pages are copied out before the loop, whose Clear calls would free this result.
  std::vector<std::string> pages;
  PGresult* result = db.Run("SELECT DISTINCT page FROM pollwick_responses");
  for (int row = 0; row < PQntuples(result); ++row) {
    pages.push_back(Value(result, row, 0));
  }
  db.Clear();
  for (const std::string& page : pages) {
    // The page's existing tally keys and text fields let LegacyPage rebuild the tallies of each
    // old response.
    std::set<TallyKey> keys;
    result = db.Run(
        "SELECT DISTINCT field, value FROM pollwick_tallies WHERE page = $1",
        {{page}});
    for (int row = 0; row < PQntuples(result); ++row) {
      keys.insert({Value(result, row, 0), Value(result, row, 1)});
    }
    std::set<std::string> text_fields;
    result = db.Run("SELECT DISTINCT field FROM pollwick_texts WHERE page = $1",
                    {{page}});
    for (int row = 0; row < PQntuples(result); ++row) {
      text_fields.insert(Value(result, row, 0));
    }
    db.Clear();
    const LegacyPage legacy(keys, text_fields);
    BatchCounters counters;
    // Reads the page's responses kChunk at a time in seq order, each chunk starting after the last
    // seq read, until a chunk comes back empty.
    for (std::int64_t after = 0;;) {
      std::vector<std::pair<std::int64_t, NewResponse>> rows;
      result = db.Run(
          "SELECT seq, received_at, fields FROM pollwick_responses WHERE page "
          "= $1 AND seq > $2 ORDER BY seq LIMIT $3",
          {{page}, {Text(after)}, {Text(kChunk)}});
      for (int row = 0; row < PQntuples(result); ++row) {
        NewResponse response;
        response.page = page;
        response.received_at = Value(result, row, 1);
        response.tallies = legacy.Tallies(DecodeFields(Value(result, row, 2)));
        after = Number(result, row, 0);
        rows.emplace_back(after, std::move(response));
      }
      db.Clear();
      if (rows.empty()) break;
      // Each chunk's facts are written at once. The page's counters are summed across chunks and
      // written once, to slot 0, after the last chunk.
      AddFacts(db, rows);
      for (const auto& [seq, response] : rows) counters.Add(response);
    }
    KeepOldCounts(counters, keys);
    WriteCounters(db, counters, 0);
  }
}

// Gives every key of `responses` an id in key_ids_. New keys are added in
// statements of their own, committed at once unless a transaction is open:
// two writers adding the same key meet only on that key's first use.
void PostgresStore::ResolveKeys(Connection& db,
                                std::span<const NewResponse> responses) {
  // Three parallel columns for the keys not yet cached: page, field and value. A key missing from
  // several responses is listed several times, which the insert and the join both tolerate.
  std::vector<std::string> missing[3];
  for (const NewResponse& response : responses) {
    for (const auto& [key, count] : response.tallies) {
      if (KeyIdOf(response.page, key)) continue;
      missing[0].push_back(response.page);
      missing[1].push_back(key.field);
      missing[2].push_back(key.value);
    }
  }
  if (missing[0].empty()) return;
  std::vector<Param> params;
  for (const auto& column : missing) params.push_back({ArrayText(column)});
  // Inserted, then selected: ON CONFLICT DO NOTHING returns nothing for a key another writer made,
  // so every id is read in a second statement.
  db.Run(
      "INSERT INTO pollwick_answer_keys(page, field, value) SELECT * FROM "
      "unnest($1::text[], $2::text[], $3::text[]) ON CONFLICT DO NOTHING",
      params);
  PGresult* result = db.Run(
      "SELECT k.page, k.field, k.value, k.id FROM pollwick_answer_keys k JOIN "
      "unnest($1::text[], $2::text[], $3::text[]) AS m(page, field, value) "
      "USING (page, field, value)",
      params);
  for (int row = 0; row < PQntuples(result); ++row) {
    // key_ids_ keeps each id for later calls, so a key costs these statements only on its first
    // use in this process.
    key_ids_[Value(result, row, 0)][TallyKey{
        Value(result, row, 1), Value(result, row, 2)}] = Number(result, row, 3);
  }
  db.Clear();
}

// The facts of responses stored already (an upgrade's), with their
// choices, in blocks of slot 0.
void PostgresStore::AddFacts(
    Connection& db,
    const std::vector<std::pair<std::int64_t, NewResponse>>& rows) {
  // The rows are expected in seq order, page by page, as UpgradeFacts gives them. Each block is
  // named by its first seq.
  std::vector<NewResponse> responses;
  for (const auto& [seq, response] : rows) responses.push_back(response);
  ResolveKeys(db, responses);
  std::vector<std::string> blocks[6];
  // Per key id, the items of the responses it lists; the map keeps them ordered by key id for the
  // insert.
  std::map<std::int64_t, NewChoice> choices;
  std::string data;
  std::int64_t first = 0, last = 0, min_at = 0, max_at = 0;
  const auto close_block = [&](const std::string& page) {
    if (data.empty()) return;
    blocks[0].push_back(page);
    blocks[1].push_back(Text(first));
    blocks[2].push_back(Text(last));
    blocks[3].push_back(Text(min_at));
    blocks[4].push_back(Text(max_at));
    blocks[5].push_back(HexBytea(data));
    data.clear();
  };
  std::string page;
  for (const auto& [seq, response] : rows) {
    const std::optional<std::int64_t> at = UnixSeconds(response.received_at);
    if (!at) throw StoreError("not a time: " + response.received_at);
    // A block closes when the page changes or once its data has reached kBlockBytes, so a block
    // may pass that size by the last item added.
    if (response.page != page || data.size() >= kBlockBytes) {
      close_block(page);
      page = response.page;
    }
    const std::string payload =
        FactPayload(*at, EncodeFacts(FactsOf(response)));
    // The first item of a block starts its seq and time ranges.
    if (data.empty()) first = seq, min_at = *at, max_at = *at;
    last = seq;
    min_at = std::min(min_at, *at);
    max_at = std::max(max_at, *at);
    data += FactItemBytes(seq, payload);
    for (const auto& [key, count] : response.tallies) {
      // Only keys whose value starts with '=' get a list in the index of answers; each list holds
      // the same item bytes as the block.
      if (!key.value.starts_with('=')) continue;
      NewChoice& choice = choices[KeyIdFor(response.page, key)];
      if (choice.items.empty()) choice.first = seq;
      choice.last = seq;
      choice.items += FactItemBytes(seq, payload);
    }
  }
  // Closes the last page's block; close_block does nothing when no data was added.
  close_block(page);
  std::vector<std::string> listed[4];
  for (const auto& [key, choice] : choices) {
    listed[0].push_back(Text(key));
    listed[1].push_back(Text(choice.first));
    listed[2].push_back(Text(choice.last));
    listed[3].push_back(HexBytea(choice.items));
  }
  std::vector<Param> params;
  for (const auto& column : blocks) params.push_back({ArrayText(column)});
  // Every block goes to slot 0, as UpgradeFacts' counters do.
  db.Run(
      "INSERT INTO pollwick_fact_blocks(page, slot, block, first_seq, "
      "last_seq, min_at, max_at, data) SELECT page, 0, first, first, last, "
      "min_at, max_at, data FROM unnest($1::text[], $2::bigint[], "
      "$3::bigint[], $4::bigint[], $5::bigint[], $6::bytea[]) AS b(page, "
      "first, last, min_at, max_at, data)",
      params);
  db.Run(
      "INSERT INTO pollwick_choices(key, first_seq, last_seq, items) SELECT "
      "* FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::bytea[])",
      {{ArrayText(listed[0])},
       {ArrayText(listed[1])},
       {ArrayText(listed[2])},
       {ArrayText(listed[3])}});
  db.Clear();
}

const std::int64_t* PostgresStore::KeyIdOf(std::string_view page,
                                           const TallyKey& key) const {
  // Null when the page or the key has no cached id.
  const auto ids = key_ids_.find(page);
  if (ids == key_ids_.end()) return nullptr;
  const auto id = ids->second.find(key);
  return id == ids->second.end() ? nullptr : &id->second;
}

std::int64_t PostgresStore::KeyIdFor(std::string_view page,
                                     const TallyKey& key) const {
  const std::int64_t* id = KeyIdOf(page, key);
  // Callers must have run ResolveKeys on the same responses first; a missing id throws rather than
  // writing a fact with no key.
  if (!id) throw StoreError("PostgreSQL: an answer key has no id");
  return *id;
}

std::vector<Fact> PostgresStore::FactsOf(const NewResponse& response) const {
  std::vector<Fact> facts;
  for (const auto& [key, count] : response.tallies) {
    facts.push_back({KeyIdFor(response.page, key), count});
  }
  return facts;
}

void PostgresStore::WriteCounters(Connection& db, const BatchCounters& counters,
                                  int slot) {
  // Parallel columns for kAddCounters' $1 to $9. A count may be negative, since TakeAway subtracts
  // through the same upsert.
  std::vector<std::string> tallies[4], quarters[3], pages[2];
  for (const auto& [key, count] : counters.tallies) {
    tallies[0].push_back(key.first);
    tallies[1].push_back(key.second.field);
    tallies[2].push_back(key.second.value);
    tallies[3].push_back(Text(count));
  }
  for (const auto& [key, count] : counters.quarters) {
    quarters[0].push_back(key.first);
    quarters[1].push_back(Text(key.second));
    quarters[2].push_back(Text(count));
  }
  for (const auto& [page, count] : counters.pages) {
    pages[0].push_back(page);
    pages[1].push_back(Text(count));
  }
  std::vector<Param> params;
  for (const auto& column : tallies) params.push_back({ArrayText(column)});
  for (const auto& column : quarters) params.push_back({ArrayText(column)});
  for (const auto& column : pages) params.push_back({ArrayText(column)});
  // The slot is $10, the last parameter.
  params.push_back({Text(slot)});
  db.RunPrepared("pollwick_counters", kAddCounters, params);
  db.Clear();
}

std::vector<AddOutcome> PostgresStore::Add(std::span<const NewResponse> batch) {
  // writer_mutex_ gives the one writer connection, its slot and its open blocks to one caller at a
  // time.
  std::lock_guard lock(writer_mutex_);
  for (int attempt = 1;; ++attempt) {
    try {
      // A new session holds no lock on the old slot, so a slot is claimed anew.
      if (writer_->Heal(address_)) slot_ = -1;
      if (slot_ < 0) {
        open_blocks_.clear();  // they were the old slot's
        slot_ = ClaimSlot(*writer_);
      }
      // Keys are resolved outside any transaction and commit at once, before the statements of
      // AddOnce.
      SweepPosts(*writer_, batch);
      ResolveKeys(*writer_, batch);
      return AddOnce(*writer_, batch);
    } catch (const PostgresError& failure) {
      writer_->Rollback();
      writer_->Clear();
      // A block named in a transaction that did not commit is none.
      open_blocks_.clear();
      // Only a retryable failure runs the batch again, up to kAttempts tries in all.
      if (!failure.retry() || attempt == kAttempts) throw;
    } catch (...) {
      writer_->Rollback();
      writer_->Clear();
      open_blocks_.clear();
      throw;
    }
  }
}

void PostgresStore::SweepPosts(Connection& db,
                               std::span<const NewResponse> batch) {
  // now is the latest received time in the batch, in unix seconds; a time that does not parse
  // counts as 0.
  std::int64_t now = 0;
  for (const NewResponse& response : batch) {
    now = std::max(now, UnixSeconds(response.received_at).value_or(0));
  }
  // At most one sweep per kSweepSeconds of batch time in this process: with swept_at_ at 1000, a
  // batch at 1000 + kSweepSeconds - 1 skips it.
  if (now < swept_at_ + kSweepSeconds) return;
  // Fingerprints older than the repeat window can no longer mark a repeat, so they go.
  db.Run("DELETE FROM pollwick_recent_posts WHERE at < $1",
         {{Text(now - kRepeatWindowSeconds)}});
  db.Clear();
  swept_at_ = now;
}

// The lowest slot that no other live session holds, kept by this session
// until it ends: a writer that reconnects claims one anew, as its old
// session may yet be alive in the server.
int PostgresStore::ClaimSlot(Connection& db) {
  // pg_try_advisory_lock does not wait, and gives t when it took the lock, which the session keeps
  // until it ends. With slots 0 and 1 held elsewhere, this returns 2.
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    PGresult* claimed = db.Run("SELECT pg_try_advisory_lock($1, $2)",
                               {{kSlotLock}, {std::to_string(slot)}});
    const bool ours = Value(claimed, 0, 0) == "t";
    db.Clear();
    if (ours) return slot;
  }
  // With every slot below kMaxSlots held, this throws, and no slot is shared.
  throw StoreError("PostgreSQL: no free counter slot among " +
                   std::to_string(kMaxSlots));
}

std::vector<AddOutcome> PostgresStore::AddOnce(
    Connection& db, std::span<const NewResponse> batch) {
  // Every response starts as stored; the steps below change only those that were not.
  std::vector<AddOutcome> outcomes(batch.size(), AddOutcome::kStored);
  // A response whose id or fingerprint came earlier in the batch shares
  // that one's fate. One whose page load came earlier waits for that one,
  // and is then a repeat or a change of it. The others go to the database.
  std::vector<std::size_t> first(batch.size()), sent, changes;
  std::map<std::string_view, std::size_t> ids, prints;
  std::set<std::pair<std::string_view, std::string_view>> loads;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // first[i] is the earliest batch index with the same id. For a response that is first by id,
    // it is then the earliest with the same fingerprint. Example: ids x, y, x give first 0, 1, 0.
    first[i] = ids.emplace(batch[i].id, i).first->second;
    if (first[i] == i && !batch[i].fingerprint.empty()) {
      first[i] = prints.emplace(batch[i].fingerprint, i).first->second;
    }
    if (first[i] != i) continue;
    // A second response of one page load in the batch cannot go into the first statement alongside
    // the first one. It waits among the changes, and AddChanges handles it after AddHeld has
    // stored the first.
    if (!batch[i].load_id.empty() &&
        !loads.emplace(batch[i].page, batch[i].load_id).second) {
      changes.push_back(i);
    } else {
      sent.push_back(i);
    }
  }
  std::vector<std::size_t> held;
  // The first statement holds back closed or limited pages and stores revision 1. It returns only
  // the rows it did not store: 'held' and 'repeated'.
  for (const auto& [i, word] : RunBatch(db, batch, sent, true, 1)) {
    if (word == "held") {
      held.push_back(i);
    } else if (!batch[i].load_id.empty()) {
      changes.push_back(i);
    } else {
      outcomes[i] = AddOutcome::kRepeated;
    }
  }
  // A response whose load another writer stored meanwhile goes from
  // AddHeld to AddChanges, and one whose load's response another writer
  // deleted meanwhile goes back: a round more needs a writer in between.
  while (!held.empty() || !changes.empty()) {
    // Each round gives the changes AddHeld found to AddChanges, and the loads AddChanges found
    // deleted back to AddHeld, until both are empty.
    std::vector<std::size_t> round;
    round.swap(held);
    // In the batch's order, so that the first to come is the first to fit.
    std::sort(round.begin(), round.end());
    if (!round.empty()) AddHeld(db, batch, round, outcomes, changes);
    round.clear();
    round.swap(changes);
    std::sort(round.begin(), round.end());
    if (!round.empty()) AddChanges(db, batch, round, outcomes, held);
  }
  // A response that repeats an earlier one in the batch is closed if that one was closed;
  // otherwise it is a repeat, whether that one was stored, revised or refused.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (first[i] == i) continue;
    outcomes[i] = outcomes[first[i]] == AddOutcome::kClosed
                      ? AddOutcome::kClosed
                      : AddOutcome::kRepeated;
  }
  return outcomes;
}

void PostgresStore::AddHeld(Connection& db, std::span<const NewResponse> batch,
                            const std::vector<std::size_t>& held,
                            std::vector<AddOutcome>& outcomes,
                            std::vector<std::size_t>& changes) {
  // All held responses are judged and stored in one transaction, so the page locks below hold
  // until its COMMIT.
  db.Run("BEGIN");
  std::set<std::string> pages;
  std::vector<std::string> prints[2], loads[2];
  for (const std::size_t i : held) {
    pages.insert(batch[i].page);
    prints[0].push_back(batch[i].fingerprint);
    prints[1].push_back(Text(UnixSeconds(batch[i].received_at).value_or(0)));
    loads[0].push_back(batch[i].page);
    loads[1].push_back(batch[i].load_id);
  }
  // In the order of their names, so that two writers never wait for each
  // other's locks; each statement after them sees every commit before.
  for (const std::string& page : pages) {
    db.Run("SELECT pg_advisory_xact_lock($1::integer, hashtext($2))",
           {{kPageLock}, {page}});
  }
  // Per page: its open flag, its limit, and the responses stored across all slots. A page with no
  // settings row is absent here and later gets a default Gate: open, with no limit.
  PGresult* result = db.Run(
      "SELECT s.page, s.open, s.closes_after, (SELECT coalesce(sum(p."
      "responses), 0) FROM pollwick_pages AS p WHERE p.page = s.page) FROM "
      "pollwick_page_settings AS s WHERE s.page = ANY($1::text[])",
      {{ArrayText(std::vector<std::string>(pages.begin(), pages.end()))}});
  struct Gate {
    bool open = true;
    std::optional<std::int64_t> left;
  };
  std::map<std::string, Gate, std::less<>> gates;
  for (int row = 0; row < PQntuples(result); ++row) {
    Gate& gate = gates[Value(result, row, 0)];
    gate.open = Value(result, row, 1) == "t";
    if (!PQgetisnull(result, row, 2)) {
      // left is what the limit still allows: closes_after 100 with 98 stored gives 2.
      gate.left = Number(result, row, 2) - Number(result, row, 3);
    }
  }
  // Fingerprints of held responses already stored within the repeat window before each one's time.
  result = db.Run(
      "SELECT r.fingerprint FROM pollwick_recent_posts AS r JOIN "
      "unnest($1::text[], $2::bigint[]) AS i(fingerprint, at) USING "
      "(fingerprint) WHERE r.at >= i.at - $3",
      {{ArrayText(prints[0])},
       {ArrayText(prints[1])},
       {Text(kRepeatWindowSeconds)}});
  std::set<std::string, std::less<>> repeated;
  for (int row = 0; row < PQntuples(result); ++row) {
    repeated.insert(Value(result, row, 0));
  }
  // The loads that stored a response already: their posts are changes,
  // which the page's count does not limit.
  result = db.Run(
      "SELECT page, load_id FROM pollwick_responses WHERE (page, load_id) IN "
      "(SELECT * FROM unnest($1::text[], $2::text[]))",
      {{ArrayText(loads[0])}, {ArrayText(loads[1])}});
  std::set<std::pair<std::string, std::string>, std::less<>> stored;
  for (int row = 0; row < PQntuples(result); ++row) {
    stored.emplace(Value(result, row, 0), Value(result, row, 1));
  }
  db.Clear();
  std::vector<std::size_t> admitted;
  std::set<std::pair<std::string_view, std::string_view>> admitted_loads;
  // Checked in this order: a stored or repeated load makes a change, a recent fingerprint makes a
  // repeat, and a closed or full page closes the response. The rest are admitted.
  for (const std::size_t i : held) {
    const NewResponse& response = batch[i];
    Gate& gate = gates[response.page];
    if (!response.load_id.empty() &&
        (stored.contains(std::pair(response.page, response.load_id)) ||
         !admitted_loads.emplace(response.page, response.load_id).second)) {
      changes.push_back(i);
    } else if (!response.fingerprint.empty() &&
               repeated.contains(response.fingerprint)) {
      outcomes[i] = AddOutcome::kRepeated;
    } else if (!gate.open || (gate.left && *gate.left <= 0)) {
      outcomes[i] = AddOutcome::kClosed;
    } else {
      // Each admission takes one from left: with 2 left, the third response admitted for the page
      // is closed.
      if (gate.left) --*gate.left;
      admitted.push_back(i);
    }
  }
  if (!admitted.empty()) {
    // hold is false because the gates were checked here, under the locks. A row that comes back
    // was stored meanwhile, by its id or by its load.
    for (const auto& [i, word] : RunBatch(db, batch, admitted, false, 1)) {
      if (batch[i].load_id.empty()) {
        outcomes[i] = AddOutcome::kRepeated;
      } else {
        changes.push_back(i);
      }
    }
  }
  // COMMIT ends the page locks.
  db.Run("COMMIT");
  db.Clear();
}

void PostgresStore::AddChanges(Connection& db,
                               std::span<const NewResponse> batch,
                               const std::vector<std::size_t>& changes,
                               std::vector<AddOutcome>& outcomes,
                               std::vector<std::size_t>& held) {
  // All changes of a round run in one transaction, committed at the end.
  db.Run("BEGIN");
  struct Gate {
    bool open = true;
    // A page with no settings row, or with a null allow_changes, keeps PageSettings' default.
    bool allow_changes = PageSettings().allow_changes;
  };
  std::map<std::string, Gate, std::less<>> gates;
  for (const std::size_t i : changes) {
    const NewResponse& response = batch[i];
    // Another writer's change or deletion of this load waits for this
    // transaction, and then sees what it did.
    db.Run("SELECT pg_advisory_xact_lock($1::integer, hashtext($2))",
           {{kLoadLock}, {response.load_id}});
    // Read after the lock, so a writer that held the lock has committed by then.
    PGresult* result = db.Run(
        "SELECT id, revision, fields FROM pollwick_responses WHERE page = $1 "
        "AND load_id = $2",
        {{response.page}, {response.load_id}});
    // No response of this load: either this post's id is stored under some other load, or the
    // load's response was deleted.
    if (PQntuples(result) == 0) {
      db.Clear();
      // Its own id stored, though under another load (ids are the
      // server's, so only a batch sent again with a load it never had):
      // the post is stored already, and another round would meet the same.
      result = db.Run("SELECT 1 FROM pollwick_responses WHERE id = $1",
                      {{response.id}});
      const bool stored = PQntuples(result) > 0;
      db.Clear();
      if (stored) {
        outcomes[i] = AddOutcome::kRepeated;
      } else {
        held.push_back(i);  // deleted meanwhile: a new response
      }
      continue;
    }
    const std::string id = Value(result, 0, 0);
    const std::int64_t revision = Number(result, 0, 1);
    // The same fields as stored means a repeated post, and no new revision.
    const bool same = DecodeFields(Value(result, 0, 2)) == response.fields;
    db.Clear();
    if (same) {
      outcomes[i] = AddOutcome::kRepeated;
      continue;
    }
    auto gate = gates.find(response.page);
    // Settings are read once per page in this transaction.
    if (gate == gates.end()) {
      gate = gates.emplace(response.page, Gate()).first;
      result = db.Run(
          "SELECT open, allow_changes FROM pollwick_page_settings WHERE page "
          "= $1",
          {{response.page}});
      if (PQntuples(result) > 0) {
        gate->second.open = Value(result, 0, 0) == "t";
        if (!PQgetisnull(result, 0, 1)) {
          gate->second.allow_changes = Value(result, 0, 1) == "t";
        }
      }
      db.Clear();
    }
    // A closed page reports closed before allow_changes is looked at.
    if (!gate->second.open) {
      outcomes[i] = AddOutcome::kClosed;
      continue;
    }
    if (!gate->second.allow_changes) {
      outcomes[i] = AddOutcome::kChangeRefused;
      continue;
    }
    // The current answers go to pollwick_revisions under their revision number before the row is
    // replaced.
    db.Run(
        "INSERT INTO pollwick_revisions(id, revision, received_at, remote, "
        "user_agent, body, fields) SELECT id, revision, received_at, remote, "
        "user_agent, body, fields FROM pollwick_responses WHERE id = $1",
        {{id}});
    db.Clear();
    const std::string ids[] = {id};
    // TakeAway removes the row with its texts, facts and choices and subtracts its counters. The
    // revised answers are then stored under the same id as the next revision: a row at revision 2
    // leaves 2 in pollwick_revisions and comes back as 3.
    TakeAway(db, response.page, ids);
    NewResponse revised = response;
    revised.id = id;
    revised.fingerprint.clear();  // a change, not a resent post
    // RunBatch returns only the responses it did not store, so any row here throws and the
    // transaction rolls back.
    if (!RunBatch(db, {&revised, 1}, {0}, false, revision + 1).empty()) {
      throw StoreError("PostgreSQL: the revision of " + id + " was not stored");
    }
    outcomes[i] = AddOutcome::kRevised;
  }
  db.Run("COMMIT");
  db.Clear();
}

std::vector<std::pair<std::size_t, std::string>> PostgresStore::RunBatch(
    Connection& db, std::span<const NewResponse> batch,
    const std::vector<std::size_t>& chosen, bool hold, std::int64_t revision) {
  // One array per column.
  std::vector<std::string> responses[7], texts[3], tallies[4], facts[3],
      choices[2], prints[2], loads;
  // Maps each chosen id back to its batch index for the returned rows. The ids are unique here,
  // because AddOnce sends one response per id.
  std::map<std::string, std::size_t, std::less<>> index;
  for (const std::size_t i : chosen) {
    const NewResponse& response = batch[i];
    index.emplace(response.id, i);
    const std::optional<std::int64_t> at = UnixSeconds(response.received_at);
    // A time that does not parse stops the whole batch.
    if (!at) throw StoreError("not a time: " + response.received_at);
    responses[0].push_back(response.id);
    responses[1].push_back(response.page);
    responses[2].push_back(response.received_at);
    responses[3].push_back(response.remote);
    responses[4].push_back(response.user_agent);
    // The body goes as hex text inside the bytea[] array.
    responses[5].push_back(HexBytea(response.body));
    responses[6].push_back(EncodeFields(response.fields));
    prints[0].push_back(response.fingerprint);
    prints[1].push_back(Text(*at));
    loads.push_back(response.load_id);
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
      // Keys whose value starts with '=' also add the response to their list in the index of
      // answers.
      if (!key.value.starts_with('=')) continue;
      choices[0].push_back(response.id);
      choices[1].push_back(Text(KeyIdFor(response.page, key)));
    }
    facts[0].push_back(response.id);
    facts[1].push_back(Text(*at));
    // One fact payload per response, its time and its encoded facts: the same bytes are appended
    // to its block and to each of its lists.
    facts[2].push_back(
        HexBytea(FactPayload(*at, EncodeFacts(FactsOf(response)))));
  }
  std::vector<std::string> open[2];
  // The open blocks, as page and block name, tell the statement where to append this writer's
  // facts.
  for (const auto& [page, block] : open_blocks_) {
    open[0].push_back(page);
    open[1].push_back(Text(block.first));
  }
  std::vector<Param> params;
  for (const auto& column : responses) params.push_back({ArrayText(column)});
  for (const auto& column : texts) params.push_back({ArrayText(column)});
  for (const auto& column : tallies) params.push_back({ArrayText(column)});
  // The order here fixes kAddBatch's $ numbers: responses $1-$7, texts $8-$10, tallies $11-$14,
  // slot $15, facts $16-$18, choices $19-$20, open blocks $21-$22, fingerprints $23-$24, hold $25,
  // window $26, loads $27, revision $28.
  params.push_back({std::to_string(slot_)});
  for (const auto& column : facts) params.push_back({ArrayText(column)});
  for (const auto& column : choices) params.push_back({ArrayText(column)});
  for (const auto& column : open) params.push_back({ArrayText(column)});
  for (const auto& column : prints) params.push_back({ArrayText(column)});
  params.push_back({hold ? "t" : "f"});
  params.push_back({Text(kRepeatWindowSeconds)});
  params.push_back({ArrayText(loads)});
  params.push_back({Text(revision)});
  PGresult* result = db.RunPrepared("pollwick_add", kAddBatch, params);
  std::vector<std::pair<std::size_t, std::string>> rows;
  for (int row = 0; row < PQntuples(result); ++row) {
    const std::string kind = Value(result, row, 0);
    if (kind != "block") {
      // Held and repeated rows carry the response's id in their second column.
      rows.emplace_back(index.at(Value(result, row, 1)), kind);
      continue;
    }
    // A block is kept open until it is full.
    const std::int64_t size = Number(result, row, 3);
    // A block under kBlockBytes stays open for the next batch. A full one leaves open_blocks_, so
    // the page's next facts start a block named by their first seq.
    if (size < static_cast<std::int64_t>(kBlockBytes)) {
      open_blocks_[Value(result, row, 1)] = {Number(result, row, 2), size};
    } else {
      open_blocks_.erase(Value(result, row, 1));
    }
  }
  // Freed only after every row was read.
  db.Clear();
  return rows;
}

ConnectionPool<PostgresStore::Connection>::Loan PostgresStore::Borrow() {
  // Pooled connections are made when first needed. Heal frees results left from before and
  // replaces a connection that was lost since its last use.
  auto db = readers_.Borrow(
      [this] { return std::make_unique<Connection>(address_); });
  db->Heal(address_);
  return db;
}

std::vector<PageSummary> PostgresStore::Pages() {
  auto db = Borrow();
  // Counts are summed over slots; a page whose sum is 0, with all its responses deleted, is left
  // out.
  PGresult* result = db->Run(
      "SELECT p.page, p.n, (SELECT min(min_at) FROM pollwick_fact_blocks b "
      "WHERE b.page = p.page), (SELECT max(max_at) FROM pollwick_fact_blocks "
      "b WHERE b.page = p.page) FROM (SELECT page, sum(responses) AS n FROM "
      "pollwick_pages GROUP BY page) AS p WHERE p.n > 0 ORDER BY p.page");
  std::vector<PageSummary> pages;
  for (int row = 0; row < PQntuples(result); ++row) {
    pages.push_back({Value(result, row, 0), Number(result, row, 1),
                     IsoFromUnix(Number(result, row, 2)),
                     IsoFromUnix(Number(result, row, 3))});
  }
  return pages;
}

PageSummary PostgresStore::Summary(std::string_view page) {
  auto db = Borrow();
  return ReadSummary(*db, page);
}

PageSummary PostgresStore::ReadSummary(Connection& db, std::string_view page) {
  // The count sums all slots. A page without any row gives 0 responses and no first or last time.
  PGresult* result = db.Run(
      "SELECT (SELECT sum(responses) FROM pollwick_pages WHERE page = $1), "
      "min(min_at), max(max_at) FROM pollwick_fact_blocks WHERE page = $1",
      {{std::string(page)}});
  PageSummary summary;
  summary.page = std::string(page);
  if (!PQgetisnull(result, 0, 0)) summary.responses = Number(result, 0, 0);
  if (summary.responses > 0 && !PQgetisnull(result, 0, 1)) {
    summary.first_at = IsoFromUnix(Number(result, 0, 1));
    summary.last_at = IsoFromUnix(Number(result, 0, 2));
  }
  return summary;
}

std::map<TallyKey, std::int64_t> PostgresStore::Tallies(std::string_view page) {
  auto db = Borrow();
  return ReadTallies(*db, page);
}

std::map<TallyKey, std::int64_t> PostgresStore::ReadTallies(
    Connection& db, std::string_view page) {
  PGresult* result = db.Run(
      "SELECT field, value, sum(count) FROM pollwick_tallies WHERE page = $1 "
      "GROUP BY field, value",
      {{std::string(page)}});
  std::map<TallyKey, std::int64_t> tallies;
  for (int row = 0; row < PQntuples(result); ++row) {
    // Keys whose slots sum to 0, as after deletions, are left out.
    if (const std::int64_t count = Number(result, row, 2)) {
      tallies[{Value(result, row, 0), Value(result, row, 1)}] = count;
    }
  }
  return tallies;
}

// Every key of the page with its id, read from the database rather than from key_ids_.
KeyIds PostgresStore::ReadKeys(Connection& db, std::string_view page) {
  PGresult* result = db.Run(
      "SELECT field, value, id FROM pollwick_answer_keys WHERE page = $1",
      {{std::string(page)}});
  KeyIds ids;
  for (int row = 0; row < PQntuples(result); ++row) {
    ids[{Value(result, row, 0), Value(result, row, 1)}] =
        Number(result, row, 2);
  }
  return ids;
}

void PostgresStore::Scan(Connection& db, std::string_view page,
                         const FactFilter& filter, const KeyIds& ids,
                         const WalkStep& each) {
  // A filter that no response can pass reads nothing.
  if (filter.impossible()) return;
  const std::optional<NarrowestField> narrowest =
      Narrowest(filter, ids, ReadTallies(db, page));
  // When Narrowest finds a field and ReadThroughIndex judges its responses few enough against the
  // page's total, the lists of that field's keys are read instead of every block.
  if (narrowest &&
      ReadThroughIndex(narrowest->responses, ReadSummary(db, page).responses)) {
    std::vector<std::string> keys;
    for (const std::int64_t key : *narrowest->keys) keys.push_back(Text(key));
    const std::string key_array = ArrayText(keys);
    // A response that posted two of the keys is listed under both.
    std::set<std::int64_t> seen;
    const bool several = keys.size() > 1;
    bool more = true;
    // Lists are read kChunk at a time in (key, first_seq) order, each chunk starting after the
    // last pair read; (-1, 0) comes before every pair.
    for (std::int64_t key = -1, first = 0; more;) {
      PGresult* result = db.RunBinary(
          "SELECT key, first_seq, items FROM pollwick_choices WHERE key = "
          "ANY($1::bigint[]) AND (key, first_seq) > ($2::bigint, $3::bigint) "
          "ORDER BY key, first_seq LIMIT $4",
          {{key_array}, {Text(key)}, {Text(first)}, {Text(kChunk)}});
      const int rows = PQntuples(result);
      for (int row = 0; row < rows && more; ++row) {
        key = BinaryNumber(result, row, 0);
        first = BinaryNumber(result, row, 1);
        const bool whole = ForEachItem(
            BinaryValue(result, row, 2),
            [&](const FactItem& item, std::string_view) {
              // Responses come key by key, not in seq order, and with several keys a response may
              // come twice; seen drops the second. Once each returns false, the rest is skipped.
              if (!more || (several && !seen.insert(item.seq).second)) return;
              if (filter.Passes(item.at, item.facts)) {
                more = each(item.seq, item.at, item.facts);
              }
            });
        if (!whole) BrokenBlock();
      }
      db.Clear();
      // A short chunk was the last.
      if (rows < kChunk) break;
    }
    return;
  }
  constexpr int kBlocks = 1000;  // about 1.5 MB a chunk
  // Blocks are read in (slot, block) order, kBlocks at a time, from (-1, 0). Across slots this is
  // not seq order, so a caller that needs order sorts.
  for (std::int64_t slot = -1, block = 0;;) {
    PGresult* result = db.RunBinary(
        "SELECT slot::bigint, block, data FROM pollwick_fact_blocks WHERE "
        "page = $1 AND (slot, block) > ($2::integer, $3::bigint) ORDER BY "
        "slot, block LIMIT $4",
        {{std::string(page)}, {Text(slot)}, {Text(block)}, {Text(kBlocks)}});
    const int rows = PQntuples(result);
    bool more = true;
    for (int row = 0; row < rows && more; ++row) {
      slot = BinaryNumber(result, row, 0);
      block = BinaryNumber(result, row, 1);
      const bool whole =
          ForEachItem(BinaryValue(result, row, 2),
                      [&](const FactItem& item, std::string_view) {
                        if (more && filter.Passes(item.at, item.facts)) {
                          more = each(item.seq, item.at, item.facts);
                        }
                      });
      if (!whole) BrokenBlock();
    }
    db.Clear();
    // Stops once each asks it to, or after a short chunk.
    if (!more || rows < kBlocks) return;
  }
}

std::vector<std::int64_t> PostgresStore::MatchingSeqs(
    Connection& db, std::string_view page, const ResponseFilter& filter,
    bool newest_first, std::int64_t beyond) {
  // Every seq past `beyond` that passes the filter, in the order asked. Example: beyond 50, newest
  // first, gives the matching seqs below 50, largest first.
  const KeyIds ids = ReadKeys(db, page);
  std::vector<std::int64_t> seqs;
  Scan(db, page, FactFilter(filter, ids), ids,
       [&](std::int64_t seq, std::int64_t, std::string_view) {
         // each always returns true, because the whole set is needed before sorting.
         if (newest_first ? seq < beyond : seq > beyond) seqs.push_back(seq);
         return true;
       });
  std::sort(seqs.begin(), seqs.end());
  if (newest_first) std::reverse(seqs.begin(), seqs.end());
  return seqs;
}

FilteredCounts PostgresStore::Count(std::string_view page,
                                    const ResponseFilter& filter,
                                    const CountRequest& request) {
  auto db = Borrow();
  // With no filter and no by, every count comes from the counters, and no facts are read.
  if (filter.IsEmpty() && request.by.empty()) {
    FilteredCounts counts;
    const PageSummary summary = ReadSummary(*db, page);
    counts.responses = summary.responses;
    counts.first_at = summary.first_at;
    counts.last_at = summary.last_at;
    counts.tallies = ReadTallies(*db, page);
    for (const auto& [number, fields] : request.groups) {
      // A group of one field reads its answered key, a larger group its group key; a key never
      // counted gives 0.
      const TallyKey key =
          fields.size() == 1 ? AnsweredKey(fields[0]) : GroupKey(number);
      const auto found = counts.tallies.find(key);
      counts.answered[number] =
          found == counts.tallies.end() ? 0 : found->second;
    }
    PGresult* result = db->Run(
        "SELECT quarter, sum(count) FROM pollwick_quarters WHERE page = $1 "
        "GROUP BY quarter",
        {{std::string(page)}});
    for (int row = 0; row < PQntuples(result); ++row) {
      // Quarters summing to 0 are left out.
      if (const std::int64_t count = Number(result, row, 1)) {
        counts.quarter_hours[Number(result, row, 0)] = count;
      }
    }
    return counts;
  }
  const KeyIds ids = ReadKeys(*db, page);
  // Otherwise every fact that passes the filter is counted.
  FactCounter counter(ids, request);
  Scan(*db, page, FactFilter(filter, ids), ids,
       [&](std::int64_t, std::int64_t at, std::string_view keys) {
         counter.Add(at, keys);
         return true;
       });
  return counter.Result();
}

std::vector<StoredResponse> PostgresStore::ListResponses(
    std::string_view page, const ResponseFilter& filter, bool newest_first,
    std::int64_t beyond, int limit) {
  auto db = Borrow();
  // The page's text fields, the only ones the search looks in.
  const auto fields = TextFields(ReadKeys(*db, page));
  std::vector<StoredResponse> rows;
  const std::string order = newest_first ? " DESC" : "";
  const std::string past = newest_first ? " < " : " > ";
  // Reads the responses of `seqs` (all beyond `beyond` when null) in
  // order, a chunk at a time; false once the limit is reached.
  const auto read = [&](const std::vector<std::int64_t>* seqs) {
    std::vector<Param> params = {
        {std::string(page)}, {Text(beyond)}, {Text(kChunk)}};
    std::string sql = std::string("SELECT ") + kResponseColumns +
                      " FROM pollwick_responses WHERE page = $1 AND seq" +
                      past + "$2";
    if (seqs) {
      std::vector<std::string> listed;
      for (const std::int64_t seq : *seqs) listed.push_back(Text(seq));
      params.push_back({ArrayText(listed)});
      sql += " AND seq = ANY($4::bigint[])";
    }
    std::vector<StoredResponse> found = ReadResponses(
        db->Run(sql + " ORDER BY seq" + order + " LIMIT $3", params));
    db->Clear();
    for (StoredResponse& row : found) {
      // beyond follows the last row read, so the next unfiltered chunk continues after it.
      beyond = row.seq;
      // Once the limit is met, one more row ends the reading.
      if (static_cast<int>(rows.size()) == limit) return false;
      if (Found(row, filter.search, fields)) rows.push_back(std::move(row));
    }
    // With a list of seqs, the caller decides whether more chunks follow; without one, only a full
    // chunk can have more behind it.
    return static_cast<int>(rows.size()) < limit &&
           (seqs || found.size() == kChunk);
  };
  // A limit of 0 or less reads nothing.
  if (limit <= 0) return rows;
  if (filter.IsEmpty()) {
    while (read(nullptr)) {
    }
    return rows;
  }
  // Filtered: the matching seqs come first, then their rows in growing chunks starting at the
  // limit, since the search may still drop some.
  ReadInChunks(MatchingSeqs(*db, page, filter, newest_first, beyond), limit,
               read);
  return rows;
}

void PostgresStore::ReadInChunks(
    const std::vector<std::int64_t>& seqs, std::size_t first,
    const std::function<bool(const std::vector<std::int64_t>*)>& read) {
  std::vector<std::int64_t> chunk;
  // The first chunk is the expected need, held between 1 and kChunk, and each later one doubles: a
  // limit of 20 reads 20, 40, 80 seqs and so on, up to kChunk.
  std::size_t size = std::clamp<std::size_t>(first, 1, kChunk);
  // Ends when read says so or when the seqs run out.
  for (std::size_t at = 0; at < seqs.size(); at += chunk.size()) {
    chunk.assign(seqs.begin() + at,
                 seqs.begin() + std::min(seqs.size(), at + size));
    if (!read(&chunk)) return;
    size = std::min<std::size_t>(size * 2, kChunk);
  }
}

std::vector<StoredResponse> PostgresStore::ResponsesAfter(
    std::string_view page, const ResponseFilter& filter, std::int64_t after,
    int limit) {
  // after and before set ListResponses' direction: oldest first past `after`, or newest first
  // below `before`.
  return ListResponses(page, filter, false, after, limit);
}

std::vector<StoredResponse> PostgresStore::ResponsesBefore(
    std::string_view page, const ResponseFilter& filter, std::int64_t before,
    int limit) {
  return ListResponses(page, filter, true, before, limit);
}

std::vector<TextAnswer> PostgresStore::ListTexts(
    std::string_view page, std::string_view field, const ResponseFilter& filter,
    bool newest_first, std::int64_t beyond, int limit) {
  auto db = Borrow();
  std::vector<TextAnswer> texts;
  if (limit <= 0) return texts;
  const std::string order = newest_first ? " DESC" : "";
  // The texts of `seqs` (all when null) beyond `beyond`, in order; false
  // once the limit is reached.
  const auto read = [&](const std::vector<std::int64_t>* seqs) {
    std::vector<Param> params = {{std::string(page)},
                                 {std::string(field)},
                                 {Text(beyond)},
                                 {Text(kChunk)}};
    std::string sql =
        std::string(
            "SELECT t.seq, t.value, r.received_at FROM pollwick_texts t "
            "JOIN pollwick_responses r ON r.seq = t.seq WHERE t.page = $1 "
            "AND t.field = $2 AND t.seq ") +
        (newest_first ? "<" : ">") + " $3";
    if (seqs) {
      std::vector<std::string> listed;
      for (const std::int64_t seq : *seqs) listed.push_back(Text(seq));
      params.push_back({ArrayText(listed)});
      sql += " AND t.seq = ANY($5::bigint[])";
    }
    PGresult* result =
        db->Run(sql + " ORDER BY t.seq" + order + " LIMIT $4", params);
    const int rows = PQntuples(result);
    for (int row = 0; row < rows; ++row) {
      std::string value = Value(result, row, 1);
      // The search is matched against this text answer alone.
      if (!ContainsFolded(value, filter.search)) continue;
      texts.push_back(
          {Number(result, row, 0), std::move(value), Value(result, row, 2)});
      if (static_cast<int>(texts.size()) == limit) break;
    }
    // beyond moves only on the unfiltered path, to the last row read, even if the search dropped
    // that row.
    if (!seqs && rows > 0) beyond = Number(result, rows - 1, 0);
    db->Clear();
    return static_cast<int>(texts.size()) < limit && (seqs || rows == kChunk);
  };
  if (filter.IsEmpty()) {
    while (read(nullptr)) {
    }
    return texts;
  }
  ReadInChunks(MatchingSeqs(*db, page, filter, newest_first, beyond), limit,
               read);
  return texts;
}

std::vector<TextAnswer> PostgresStore::TextsBefore(std::string_view page,
                                                   std::string_view field,
                                                   const ResponseFilter& filter,
                                                   std::int64_t before,
                                                   int limit) {
  return ListTexts(page, field, filter, true, before, limit);
}

std::vector<TextAnswer> PostgresStore::TextsAfter(std::string_view page,
                                                  std::string_view field,
                                                  const ResponseFilter& filter,
                                                  std::int64_t after,
                                                  int limit) {
  return ListTexts(page, field, filter, false, after, limit);
}

std::optional<StoredResponse> PostgresStore::Response(std::string_view page,
                                                      std::string_view id) {
  auto db = Borrow();
  // id and page must both match, so a response cannot be read under another page's name.
  auto rows = ReadResponses(
      db->Run(std::string("SELECT ") + kResponseColumns +
                  " FROM pollwick_responses WHERE id = $1 AND page = $2",
              {{std::string(id)}, {std::string(page)}}));
  db->Clear();
  if (rows.empty()) return std::nullopt;
  rows[0].earlier = ReadEarlier(*db, rows[0].id);
  return std::move(rows[0]);
}

std::optional<StoredResponse> PostgresStore::ResponseOfLoad(
    std::string_view page, std::string_view load_id) {
  // An empty load id names no load; rows stored without one hold NULL.
  if (load_id.empty()) return std::nullopt;
  auto db = Borrow();
  auto rows = ReadResponses(
      db->Run(std::string("SELECT ") + kResponseColumns +
                  " FROM pollwick_responses WHERE page = $1 AND load_id = $2",
              {{std::string(page)}, {std::string(load_id)}}));
  db->Clear();
  if (rows.empty()) return std::nullopt;
  rows[0].earlier = ReadEarlier(*db, rows[0].id);
  return std::move(rows[0]);
}

std::vector<Revision> PostgresStore::ReadEarlier(Connection& db,
                                                 std::string_view id) {
  // Oldest revision first.
  PGresult* result = db.Run(
      "SELECT revision, received_at, fields FROM pollwick_revisions WHERE id "
      "= $1 ORDER BY revision",
      {{std::string(id)}});
  std::vector<Revision> earlier;
  for (int row = 0; row < PQntuples(result); ++row) {
    earlier.push_back({Number(result, row, 0), Value(result, row, 1),
                       DecodeFields(Value(result, row, 2))});
  }
  db.Clear();
  return earlier;
}

void PostgresStore::ForEachResponse(
    std::string_view page, const ResponseFilter& filter,
    const std::function<bool(const StoredResponse&)>& each) {
  // The search is dropped: each sees every response that passes the other filters.
  ResponseFilter counted = filter;
  counted.search.clear();
  auto db = Borrow();
  // The rows of `seqs` (all when null) after `after`, a chunk at a time.
  std::int64_t after = 0;
  const auto read = [&](const std::vector<std::int64_t>* seqs) {
    std::vector<Param> params = {
        {std::string(page)}, {Text(after)}, {Text(kChunk)}};
    std::string sql = std::string("SELECT ") + kResponseColumns +
                      " FROM pollwick_responses WHERE page = $1 AND seq > $2";
    if (seqs) {
      std::vector<std::string> listed;
      for (const std::int64_t seq : *seqs) listed.push_back(Text(seq));
      params.push_back({ArrayText(listed)});
      sql += " AND seq = ANY($4::bigint[])";
    }
    const std::vector<StoredResponse> rows =
        ReadResponses(db->Run(sql + " ORDER BY seq LIMIT $3", params));
    db->Clear();
    for (const StoredResponse& row : rows) {
      after = row.seq;
      // each returning false stops all reading.
      if (!each(row)) return false;
    }
    return seqs || rows.size() == kChunk;
  };
  if (counted.IsEmpty()) {
    while (read(nullptr)) {
    }
    return;
  }
  // Filtered seqs are read kChunk at a time from the start.
  ReadInChunks(MatchingSeqs(*db, page, counted, false, 0), kChunk, read);
}

std::int64_t PostgresStore::Delete(std::string_view page,
                                   std::span<const std::string> ids) {
  // Deleting uses the writer connection and slot, so the subtracted counters go to this writer's
  // slot, as Add's additions do.
  std::lock_guard lock(writer_mutex_);
  for (int attempt = 1;; ++attempt) {
    try {
      if (writer_->Heal(address_)) slot_ = -1;
      if (slot_ < 0) slot_ = ClaimSlot(*writer_);
      // The transaction keeps the load locks, taken next in hash order, until its COMMIT; two
      // deleters of overlapping loads therefore take them in one order.
      writer_->Run("BEGIN");
      // A change of one of them waits, or is waited for (AddChanges).
      writer_->Run(
          "SELECT pg_advisory_xact_lock($1::integer, l.hash) FROM (SELECT "
          "DISTINCT hashtext(load_id) AS hash FROM pollwick_responses WHERE "
          "page = $2 AND id = ANY($3::text[]) AND load_id IS NOT NULL ORDER "
          "BY hash) AS l",
          {{kLoadLock},
           {std::string(page)},
           {ArrayText(std::vector<std::string>(ids.begin(), ids.end()))}});
      // TakeAway counts rows of this page only, and passes over ids of other pages. Revisions are
      // then removed only for ids left with no response, so an id that lives on another page keeps
      // its revisions.
      const std::int64_t deleted = TakeAway(*writer_, page, ids);
      // The earlier revisions of those deleted, which no response has now.
      writer_->Run(
          "DELETE FROM pollwick_revisions v WHERE v.id = ANY($1::text[]) AND "
          "NOT EXISTS (SELECT FROM pollwick_responses r WHERE r.id = v.id)",
          {{ArrayText(std::vector<std::string>(ids.begin(), ids.end()))}});
      writer_->Run("COMMIT");
      writer_->Clear();
      return deleted;
    } catch (const PostgresError& failure) {
      writer_->Rollback();
      writer_->Clear();
      // Retried up to kAttempts tries in all when the failure allows it.
      if (!failure.retry() || attempt == kAttempts) throw;
    }
  }
}

std::int64_t PostgresStore::TakeAway(Connection& db, std::string_view page,
                                     std::span<const std::string> ids) {
  // names turns a stored fact's key id back into its field and value.
  const KeyIds keys = ReadKeys(db, page);
  std::unordered_map<std::int64_t, const TallyKey*> names;
  for (const auto& [key, id] : keys) names[id] = &key;
  // Locked, so that two deleters of one response take it away once.
  PGresult* result = db.Run(
      "SELECT seq, received_at, fields FROM pollwick_responses WHERE page = "
      "$1 AND id = ANY($2::text[]) FOR UPDATE",
      {{std::string(page)},
       {ArrayText(std::vector<std::string>(ids.begin(), ids.end()))}});
  std::map<std::int64_t, NewResponse> gone;
  std::vector<std::string> seqs, texts[2], choices[2];
  for (int row = 0; row < PQntuples(result); ++row) {
    const std::string seq = Value(result, row, 0);
    seqs.push_back(seq);
    NewResponse& response = gone[Number(result, row, 0)];
    response.page = std::string(page);
    response.received_at = Value(result, row, 1);
    // Each distinct field name posted, paired with the seq, names a text row to delete; a pair
    // with no text row deletes nothing.
    std::set<std::string> posted;
    for (const FormField& field : DecodeFields(Value(result, row, 2))) {
      if (posted.insert(field.name).second) {
        texts[0].push_back(field.name);
        texts[1].push_back(seq);
      }
    }
  }
  db.Clear();
  // None of the ids is on this page: no further statement runs and 0 comes back.
  if (seqs.empty()) return 0;
  const std::string seq_array = ArrayText(seqs);
  std::set<std::int64_t> seqs_gone;
  for (const auto& [seq, response] : gone) seqs_gone.insert(seq);
  // The tallies to subtract are rebuilt from the stored facts, which are the latest revision's,
  // not from the posted fields.
  RemoveFacts(db, page, seqs_gone, [&](const FactItem& item) {
    NewResponse& response = gone.at(item.seq);
    ForEachFact(item.facts, [&](const Fact& fact) {
      const auto name = names.find(fact.key);
      // A fact whose key id this page does not know adds nothing.
      if (name == names.end()) return;
      response.tallies[*name->second] += fact.count;
      if (name->second->value.starts_with('=')) {
        choices[0].push_back(Text(fact.key));
        choices[1].push_back(Text(item.seq));
      }
    });
  });
  BatchCounters counters;
  // Weight -1 turns each response's counters into subtractions.
  for (const auto& [seq, response] : gone) counters.Add(response, -1);
  db.Run(
      "DELETE FROM pollwick_texts WHERE page = $1 AND (field, seq) IN "
      "(SELECT * FROM unnest($2::text[], $3::bigint[]))",
      {{std::string(page)}, {ArrayText(texts[0])}, {ArrayText(texts[1])}});
  RemoveChoices(db, choices, seqs_gone);
  // The responses go last, after every row that was found through their seqs.
  db.Run(
      "DELETE FROM pollwick_responses WHERE page = $1 AND seq = "
      "ANY($2::bigint[])",
      {{std::string(page)}, {seq_array}});
  db.Clear();
  // Subtractions go to this writer's slot, and sums over slots stay right: 10 in slot 0 and -1 in
  // slot 3 read as 9.
  WriteCounters(db, counters, slot_);
  return static_cast<std::int64_t>(seqs.size());
}

// Takes the responses `gone` out of the lists of the index of answers
// that hold them; `listed` names the (key, seq) pairs to take.
void PostgresStore::RemoveChoices(Connection& db,
                                  const std::vector<std::string> (&listed)[2],
                                  const std::set<std::int64_t>& gone) {
  // Nothing is listed, so there is nothing to read or write.
  if (listed[0].empty()) return;
  // Every list whose seq range covers a deleted seq. DISTINCT is needed because several deleted
  // seqs may fall in one list.
  PGresult* result = db.RunBinary(
      "SELECT DISTINCT c.key, c.first_seq, c.items FROM pollwick_choices c "
      "JOIN unnest($1::bigint[], $2::bigint[]) AS g(key, seq) ON c.key = "
      "g.key AND g.seq BETWEEN c.first_seq AND c.last_seq",
      {{ArrayText(listed[0])}, {ArrayText(listed[1])}});
  std::vector<std::string> rows[4];  // key, first_seq, last_seq, items
  for (int row = 0; row < PQntuples(result); ++row) {
    std::string kept;
    std::int64_t last = 0;
    const bool whole =
        ForEachItem(BinaryValue(result, row, 2),
                    [&](const FactItem& item, std::string_view bytes) {
                      if (gone.contains(item.seq)) return;
                      // last_seq becomes the last kept item; first_seq stays, since it names the
                      // row. A list with nothing kept gets last 0 and empty items, and is deleted
                      // below.
                      last = item.seq;
                      kept += bytes;
                    });
    if (!whole) BrokenBlock();
    rows[0].push_back(Text(BinaryNumber(result, row, 0)));
    rows[1].push_back(Text(BinaryNumber(result, row, 1)));
    rows[2].push_back(Text(last));
    rows[3].push_back(HexBytea(kept));
  }
  db.Clear();
  std::vector<Param> params;
  for (const auto& column : rows) params.push_back({ArrayText(column)});
  // A list left empty goes; the others keep what was not deleted.
  db.Run(
      "WITH changed AS (SELECT * FROM unnest($1::bigint[], $2::bigint[], "
      "$3::bigint[], $4::bytea[]) AS c(key, first_seq, last_seq, items)), "
      "emptied AS (DELETE FROM pollwick_choices p USING changed c WHERE "
      "p.key = c.key AND p.first_seq = c.first_seq AND length(c.items) = 0) "
      "UPDATE pollwick_choices p SET last_seq = c.last_seq, items = c.items "
      "FROM changed c WHERE p.key = c.key AND p.first_seq = c.first_seq AND "
      "length(c.items) > 0",
      params);
  db.Clear();
}

// Takes the items of the responses `gone` out of the blocks of `page`
// that hold them, and shows each to `taken`.
void PostgresStore::RemoveFacts(
    Connection& db, std::string_view page, const std::set<std::int64_t>& gone,
    const std::function<void(const FactItem&)>& taken) {
  // Each block whose seq range covers a deleted seq is read and locked, then rewritten without
  // those items.
  std::vector<std::string> seqs;
  for (const std::int64_t seq : gone) seqs.push_back(Text(seq));
  const std::string seq_array = ArrayText(seqs);
  PGresult* result = db.RunBinary(
      "SELECT b.slot::bigint, b.block, b.data FROM pollwick_fact_blocks b "
      "WHERE b.page = $1 AND EXISTS (SELECT FROM unnest($2::bigint[]) AS "
      "s(seq) WHERE s.seq BETWEEN b.first_seq AND b.last_seq) FOR UPDATE",
      {{std::string(page)}, {seq_array}});
  std::vector<std::string> blocks[7];  // slot, block, first, last, min, max,
                                       // data
  for (int row = 0; row < PQntuples(result); ++row) {
    std::string kept;
    std::int64_t first = 0, last = 0, min_at = 0, max_at = 0;
    bool changed = false;
    const bool whole =
        ForEachItem(BinaryValue(result, row, 2),
                    [&](const FactItem& item, std::string_view bytes) {
                      if (gone.contains(item.seq)) {
                        taken(item);
                        changed = true;
                        return;
                      }
                      // The first kept item starts the ranges anew, so the block's first_seq and
                      // times shrink to what is left; its name, block, stays.
                      if (kept.empty())
                        first = item.seq, min_at = item.at, max_at = item.at;
                      last = item.seq;
                      min_at = std::min(min_at, item.at);
                      max_at = std::max(max_at, item.at);
                      kept += bytes;
                    });
    if (!whole) BrokenBlock();
    // A block whose range covered a deleted seq without holding it is left as it was.
    if (!changed) continue;
    blocks[0].push_back(Text(BinaryNumber(result, row, 0)));
    blocks[1].push_back(Text(BinaryNumber(result, row, 1)));
    blocks[2].push_back(Text(first));
    blocks[3].push_back(Text(last));
    blocks[4].push_back(Text(min_at));
    blocks[5].push_back(Text(max_at));
    blocks[6].push_back(HexBytea(kept));
  }
  db.Clear();
  // The page is $1, and the seven block columns are $2 to $8.
  std::vector<Param> params = {{std::string(page)}};
  for (const auto& column : blocks) params.push_back({ArrayText(column)});
  // A block left empty goes; the others keep what was not deleted.
  db.Run(
      "WITH changed AS (SELECT * FROM unnest($2::integer[], $3::bigint[], "
      "$4::bigint[], $5::bigint[], $6::bigint[], $7::bigint[], $8::bytea[]) "
      "AS c(slot, block, first_seq, last_seq, min_at, max_at, data)), "
      "emptied AS (DELETE FROM pollwick_fact_blocks b USING changed c WHERE "
      "b.page = $1 AND b.slot = c.slot AND b.block = c.block AND "
      "length(c.data) = 0) UPDATE pollwick_fact_blocks b SET first_seq = "
      "c.first_seq, last_seq = c.last_seq, min_at = c.min_at, max_at = "
      "c.max_at, data = c.data FROM changed c WHERE b.page = $1 AND b.slot = "
      "c.slot AND b.block = c.block AND length(c.data) > 0",
      params);
  db.Clear();
}

void PostgresStore::KeepPage(std::string_view page, std::string_view bytes) {
  // The bytes go as a binary parameter; a row whose bytes are unchanged is not rewritten.
  auto db = Borrow();
  db->Run(
      "INSERT INTO pollwick_kept_pages(page, bytes) VALUES($1, $2) ON "
      "CONFLICT (page) DO UPDATE SET bytes = EXCLUDED.bytes WHERE "
      "pollwick_kept_pages.bytes IS DISTINCT FROM EXCLUDED.bytes",
      {{std::string(page)}, {std::string(bytes), true}});
}

std::optional<std::string> PostgresStore::KeptPage(std::string_view page) {
  auto db = Borrow();
  PGresult* result =
      db->Run("SELECT bytes FROM pollwick_kept_pages WHERE page = $1",
              {{std::string(page)}});
  if (PQntuples(result) == 0) return std::nullopt;
  // In a text result a bytea comes as hex, which is turned back into bytes here.
  return FromHexBytea(Value(result, 0, 0));
}

std::string PostgresStore::KeptToken(std::string_view fresh) {
  auto db = Borrow();
  // The first token stored wins: later calls, from any process, get that one back, whatever
  // `fresh` they pass.
  db->Run(
      "INSERT INTO pollwick_settings(name, value) VALUES('token', $1) ON "
      "CONFLICT DO NOTHING",
      {{std::string(fresh)}});
  PGresult* result =
      db->Run("SELECT value FROM pollwick_settings WHERE name = 'token'");
  return Value(result, 0, 0);
}

bool PostgresStore::StoredRecently(std::string_view fingerprint,
                                   std::int64_t at) {
  auto db = Borrow();
  // A fingerprint stored at or after `at` minus the repeat window counts as recent.
  PGresult* result = db->Run(
      "SELECT 1 FROM pollwick_recent_posts WHERE fingerprint = $1 AND at >= "
      "$2",
      {{std::string(fingerprint)}, {Text(at - kRepeatWindowSeconds)}});
  return PQntuples(result) > 0;
}

PageSettings PostgresStore::Settings(std::string_view page) {
  auto db = Borrow();
  PGresult* result = db->Run(
      "SELECT open, closes_at, closes_after, one_per_browser, thank_you, "
      "notify_url, notify_secret, language, as_written, allow_changes, kiosk, "
      "change_minutes, required FROM pollwick_page_settings WHERE page = $1",
      {{std::string(page)}});
  PageSettings settings;
  // A page without a settings row gets PageSettings' defaults.
  if (PQntuples(result) == 0) return settings;
  const auto optional_text = [&](int column) -> std::optional<std::string> {
    if (PQgetisnull(result, 0, column)) return std::nullopt;
    return Value(result, 0, column);
  };
  settings.open = Value(result, 0, 0) == "t";
  settings.closes_at = optional_text(1);
  if (!PQgetisnull(result, 0, 2)) settings.closes_after = Number(result, 0, 2);
  settings.one_per_browser = Value(result, 0, 3) == "t";
  settings.thank_you = Value(result, 0, 4);
  settings.notify_url = optional_text(5);
  settings.notify_secret = Value(result, 0, 6);
  // Null in a row saved before they were kept: the defaults.
  const auto has = [&](int column) { return !PQgetisnull(result, 0, column); };
  if (has(7)) settings.language = Value(result, 0, 7);
  if (has(8)) settings.as_written = Value(result, 0, 8) == "t";
  if (has(9)) settings.allow_changes = Value(result, 0, 9) == "t";
  if (has(10)) settings.kiosk = Value(result, 0, 10) == "t";
  if (has(11)) settings.change_minutes = Number(result, 0, 11);
  if (has(12)) settings.required = ReadRequired(Value(result, 0, 12));
  return settings;
}

void PostgresStore::SaveSettings(std::string_view page,
                                 const PageSettings& settings) {
  auto db = Borrow();
  // A null stays null: libpq sends a parameter without a value as NULL.
  std::vector<Param> params = {
      {std::string(page)},
      {settings.open ? "t" : "f"},
      {settings.closes_at.value_or("")},
      {settings.closes_after ? Text(*settings.closes_after) : ""},
      {settings.one_per_browser ? "t" : "f"},
      {settings.thank_you},
      {settings.notify_url.value_or("")},
      {settings.notify_secret},
      {settings.language},
      {settings.as_written ? "t" : "f"},
      {settings.allow_changes ? "t" : "f"},
      {settings.kiosk ? "t" : "f"},
      {Text(settings.change_minutes)},
      {RequiredText(settings.required)}};
  // Once a page's notify secret is non-empty it stays, because the update takes the new one only
  // over an empty one. Empty texts for closes_at, closes_after and notify_url are stored as NULL.
  db->Run(
      "INSERT INTO pollwick_page_settings(page, open, closes_at, "
      "closes_after, one_per_browser, thank_you, notify_url, notify_secret, "
      "language, as_written, allow_changes, kiosk, change_minutes, required) "
      "VALUES($1, $2, NULLIF($3, ''), NULLIF($4, '')::bigint, $5, $6, "
      "NULLIF($7, ''), $8, $9, $10, $11, $12, $13, $14) ON CONFLICT (page) DO "
      "UPDATE SET open = "
      "EXCLUDED.open, closes_at = EXCLUDED.closes_at, closes_after = "
      "EXCLUDED.closes_after, one_per_browser = EXCLUDED.one_per_browser, "
      "thank_you = EXCLUDED.thank_you, notify_url = EXCLUDED.notify_url, "
      "notify_secret = CASE pollwick_page_settings.notify_secret WHEN '' "
      "THEN EXCLUDED.notify_secret ELSE pollwick_page_settings.notify_secret "
      "END, language = EXCLUDED.language, as_written = EXCLUDED.as_written, "
      "allow_changes = EXCLUDED.allow_changes, kiosk = EXCLUDED.kiosk, "
      "change_minutes = EXCLUDED.change_minutes, required = "
      "EXCLUDED.required",
      params);
}

// Rows another sender holds are passed over, not waited for; the lease
// then keeps them from every sender but the one that took them.
std::vector<Delivery> PostgresStore::TakeDue(std::chrono::milliseconds lease,
                                             int limit) {
  // One statement picks the due rows, earliest due first, skips rows another transaction has
  // locked, and moves their due_at to now plus the lease. The new due_at comes back as
  // lease_until, and the age as now minus created_at.
  auto db = Borrow();
  PGresult* result = db->Run(
      "UPDATE pollwick_notify_outbox AS o SET due_at = " POLLWICK_NOW_MS
      " + $1 FROM (SELECT id FROM pollwick_notify_outbox WHERE due_at "
      "<= " POLLWICK_NOW_MS
      " ORDER BY due_at, id LIMIT $2 FOR UPDATE SKIP LOCKED) AS due WHERE "
      "o.id = due.id RETURNING o.id, o.response_id, o.page, "
      "o.attempts, " POLLWICK_NOW_MS " - o.created_at, o.due_at",
      {{Text(lease.count())}, {Text(limit)}});
  std::vector<Delivery> taken;
  for (int row = 0; row < PQntuples(result); ++row) {
    taken.push_back({Number(result, row, 0), Value(result, row, 1),
                     Value(result, row, 2),
                     static_cast<int>(Number(result, row, 3)),
                     std::chrono::milliseconds(Number(result, row, 4)),
                     Number(result, row, 5)});
  }
  db->Clear();
  // RETURNING has no set order; ids grow with insertion, so sorting by id puts the oldest first.
  std::sort(taken.begin(), taken.end(),
            [](const Delivery& a, const Delivery& b) { return a.id < b.id; });
  return taken;
}

void PostgresStore::Finish(const Delivery& delivery, const DeliveryEnd& end) {
  auto db = Borrow();
  // Each change names the row by its id and by the due_at its lease set; a row taken again since
  // then has another due_at and is left alone.
  const bool done = end.kind == DeliveryEnd::Kind::kDone;
  // Done deletes the row. A retry moves due_at on by the pause and adds an attempt. A release has
  // pause 0 and adds no attempt, so it is due at once.
  const std::string change =
      done ? "DELETE FROM pollwick_notify_outbox WHERE id = $1 AND due_at = "
             "$2 RETURNING page"
           : "UPDATE pollwick_notify_outbox SET due_at = " POLLWICK_NOW_MS
             " + $4, attempts = attempts + $5 WHERE id = $1 AND due_at = $2 "
             "RETURNING page";
  // The status is written only when a row changed and the status is not empty.
  db->Run("WITH changed AS (" + change +
              ") INSERT INTO pollwick_notify_status(page, status) SELECT "
              "page, $3 FROM changed WHERE $3 <> '' ON CONFLICT (page) DO "
              "UPDATE SET status = EXCLUDED.status",
          done ? std::vector<Param>{{Text(delivery.id)},
                                    {Text(delivery.lease_until)},
                                    {end.status}}
               : std::vector<Param>{
                     {Text(delivery.id)},
                     {Text(delivery.lease_until)},
                     {end.status},
                     {Text(end.pause.count())},
                     {end.kind == DeliveryEnd::Kind::kRetry ? "1" : "0"}});
  db->Clear();
}

NotifyState PostgresStore::Notify(std::string_view page) {
  auto db = Borrow();
  // Leased rows are counted too, since they are still waiting.
  PGresult* result = db->Run(
      "SELECT (SELECT count(*) FROM pollwick_notify_outbox WHERE page = $1), "
      "(SELECT status FROM pollwick_notify_status WHERE page = $1)",
      {{std::string(page)}});
  NotifyState state;
  state.waiting = Number(result, 0, 0);
  if (!PQgetisnull(result, 0, 1)) state.last_status = Value(result, 0, 1);
  db->Clear();
  return state;
}

}  // namespace pollwick

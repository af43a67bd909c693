// The databases that the store tests run on: SQLite files, and databases
// of the PostgreSQL server that the tests start, each with a way to run
// raw SQL on it as another client would.
#ifndef POLLWICK_TESTS_COLLECTOR_STORE_BACKENDS_H_
#define POLLWICK_TESTS_COLLECTOR_STORE_BACKENDS_H_

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "tests/collector/postgres_server.h"
#include "tests/support/temp_folder.h"

namespace pollwick::testing {

// One server for every test of the process.
inline PostgresServer& Postgres() {
  static PostgresServer server;
  return server;
}
// The tables as the first version made them, in place of what is there.
// Prefix "pollwick_" in PostgreSQL.
inline constexpr char kVersion1Sqlite[] = R"(
DROP TABLE responses; DROP TABLE texts; DROP TABLE tallies; DROP TABLE pages;
DROP TABLE schema_version; DROP TABLE answer_keys; DROP TABLE fact_blocks;
DROP TABLE choices; DROP TABLE quarters; DROP TABLE kept_pages;
DROP TABLE page_settings; DROP TABLE recent_posts; DROP TABLE notify_outbox;
DROP TABLE notify_status; DROP TABLE revisions; DROP TABLE settings;
CREATE TABLE schema_version(version INTEGER NOT NULL);
CREATE TABLE responses(
  seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, page TEXT NOT NULL,
  received_at TEXT NOT NULL, remote TEXT NOT NULL, user_agent TEXT NOT NULL,
  body BLOB NOT NULL, fields TEXT NOT NULL);
CREATE INDEX responses_by_page ON responses(page, seq);
CREATE TABLE texts(
  page TEXT NOT NULL, field TEXT NOT NULL, seq INTEGER NOT NULL,
  value TEXT NOT NULL, PRIMARY KEY(page, field, seq)) WITHOUT ROWID;
CREATE TABLE tallies(
  page TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL,
  count INTEGER NOT NULL, PRIMARY KEY(page, field, value)) WITHOUT ROWID;
CREATE TABLE pages(
  page TEXT PRIMARY KEY, responses INTEGER NOT NULL,
  first_at TEXT NOT NULL, last_at TEXT NOT NULL) WITHOUT ROWID;
INSERT INTO schema_version VALUES(1);
)";
inline constexpr char kVersion1Postgres[] = R"(
DROP TABLE pollwick_responses, pollwick_texts, pollwick_tallies,
  pollwick_pages, pollwick_settings, pollwick_schema, pollwick_answer_keys,
  pollwick_fact_blocks, pollwick_choices, pollwick_quarters,
  pollwick_kept_pages, pollwick_page_settings, pollwick_recent_posts,
  pollwick_notify_outbox, pollwick_notify_status, pollwick_revisions;
CREATE TABLE pollwick_schema(version integer NOT NULL);
CREATE TABLE pollwick_responses(
  seq bigserial PRIMARY KEY, id text NOT NULL UNIQUE, page text NOT NULL,
  received_at text NOT NULL, remote text NOT NULL, user_agent text NOT NULL,
  body bytea NOT NULL, fields text NOT NULL);
CREATE INDEX pollwick_responses_by_page ON pollwick_responses(page, seq);
CREATE TABLE pollwick_texts(
  page text NOT NULL, field text NOT NULL, seq bigint NOT NULL,
  value text NOT NULL, PRIMARY KEY(page, field, seq));
CREATE TABLE pollwick_tallies(
  page text NOT NULL, field text NOT NULL, value text NOT NULL,
  count bigint NOT NULL, PRIMARY KEY(page, field, value));
CREATE TABLE pollwick_pages(
  page text PRIMARY KEY, responses bigint NOT NULL,
  first_at text NOT NULL, last_at text NOT NULL);
CREATE TABLE pollwick_settings(name text PRIMARY KEY, value text NOT NULL);
INSERT INTO pollwick_schema VALUES(1);
)";
// What the newest schema added taken away again, the rest kept: a
// database of the schema before it (SQLite 6, PostgreSQL 5), whose
// responses have no revisions or page loads, and which holds no form
// secret.
inline constexpr char kStepBackSqlite[] = R"(
DROP INDEX responses_by_load;
ALTER TABLE responses DROP COLUMN revision;
ALTER TABLE responses DROP COLUMN load_id;
DROP TABLE revisions; DROP TABLE settings;
ALTER TABLE page_settings DROP COLUMN language;
ALTER TABLE page_settings DROP COLUMN as_written;
ALTER TABLE page_settings DROP COLUMN allow_changes;
ALTER TABLE page_settings DROP COLUMN kiosk;
ALTER TABLE page_settings DROP COLUMN change_minutes;
ALTER TABLE page_settings DROP COLUMN required;
UPDATE schema_version SET version = 6 WHERE version = 7;
)";
inline constexpr char kStepBackPostgres[] = R"(
ALTER TABLE pollwick_responses DROP COLUMN revision, DROP COLUMN load_id;
DROP TABLE pollwick_revisions;
ALTER TABLE pollwick_page_settings DROP COLUMN language,
  DROP COLUMN as_written, DROP COLUMN allow_changes, DROP COLUMN kiosk,
  DROP COLUMN change_minutes, DROP COLUMN required;
DELETE FROM pollwick_settings WHERE name = 'form_secret';
UPDATE pollwick_schema SET version = 5 WHERE version = 6;
)";

// Opens stores on one database, and runs raw SQL on it.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<ResponseStore> Open() = 0;
  virtual void Execute(const std::string& sql) = 0;
  // The first value of the first row, as text.
  virtual std::string Query(const std::string& sql) = 0;
  virtual std::string TablePrefix() = 0;
  virtual const char* Version1() = 0;
  // SQL that takes a database of the newest schema to the one before.
  virtual const char* StepBack() = 0;
  // The schema version that this build makes and upgrades to.
  virtual int NewestSchema() = 0;
  // The table of schema versions.
  std::string SchemaTable() {
    const std::string p = TablePrefix();
    return p + "schema" + (p.empty() ? "_version" : "");
  }
};

class SqliteBackend : public Backend {
 public:
  std::unique_ptr<ResponseStore> Open() override {
    return std::make_unique<SqliteStore>(path());
  }
  void Execute(const std::string& sql) override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }
  std::string Query(const std::string& sql) override {
    sqlite3* db = nullptr;
    sqlite3_open(path().c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      value = text ? reinterpret_cast<const char*>(text) : "";
    } else {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
  std::string TablePrefix() override { return ""; }
  const char* Version1() override { return kVersion1Sqlite; }
  const char* StepBack() override { return kStepBackSqlite; }
  int NewestSchema() override { return 7; }
  std::string path() { return folder_ / "responses.sqlite"; }

 private:
  TempFolder folder_;
};

// A session of its own on a PostgreSQL database, as another client.
class PostgresSession {
 public:
  explicit PostgresSession(const std::string& address)
      : db_(PQconnectdb(address.c_str())) {
    EXPECT_EQ(PQstatus(db_), CONNECTION_OK) << PQerrorMessage(db_);
  }
  ~PostgresSession() { PQfinish(db_); }

  // Runs `sql`; the first value of its first row, if it has one.
  std::string Run(const std::string& sql) {
    PGresult* result = PQexec(db_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(db_);
    std::string value = status == PGRES_TUPLES_OK && PQntuples(result) > 0
                            ? PQgetvalue(result, 0, 0)
                            : "";
    PQclear(result);
    return value;
  }

 private:
  PGconn* db_;
};

class PostgresBackend : public Backend {
 public:
  PostgresBackend() {
    static int databases = 0;
    address_ = Postgres().Address("store" + std::to_string(++databases));
  }
  std::unique_ptr<ResponseStore> Open() override {
    return std::make_unique<PostgresStore>(address_);
  }
  void Execute(const std::string& sql) override {
    PostgresSession(address_).Run(sql);
  }
  std::string Query(const std::string& sql) override {
    return PostgresSession(address_).Run(sql);
  }
  std::string TablePrefix() override { return "pollwick_"; }
  const char* Version1() override { return kVersion1Postgres; }
  const char* StepBack() override { return kStepBackPostgres; }
  int NewestSchema() override { return 6; }
  const std::string& address() const { return address_; }

  // Ends every other session on this database, as a restarted server or an
  // administrator would, and returns once they are gone.
  void EndOtherSessions() {
    PGconn* db = PQconnectdb(address_.c_str());
    ASSERT_EQ(PQstatus(db), CONNECTION_OK) << PQerrorMessage(db);
    PGresult* result = PQexec(
        db,
        "SELECT count(*) FILTER (WHERE NOT pg_terminate_backend(pid, 5000)) "
        "FROM pg_stat_activity WHERE datname = current_database() AND pid "
        "<> pg_backend_pid()");
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(db);
    EXPECT_STREQ(PQgetvalue(result, 0, 0), "0");  // none left standing
    PQclear(result);
    PQfinish(db);
  }

 private:
  std::string address_;
};

// The backend a parameter names: "sqlite" or "postgres".
inline std::unique_ptr<Backend> MakeBackend(const std::string& name) {
  if (name == "sqlite") return std::make_unique<SqliteBackend>();
  return std::make_unique<PostgresBackend>();
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_STORE_BACKENDS_H_

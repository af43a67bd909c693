// The two stores against real databases: SQLite files, and a PostgreSQL 15
// server that this test starts for itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "tests/collector/postgres_server.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kNewest = std::numeric_limits<std::int64_t>::max();

testing::PostgresServer& Postgres() {
  static testing::PostgresServer server;
  return server;
}

NewResponse Response(const std::string& id, const std::string& page,
                     const std::string& at, FormFields texts = {},
                     std::map<TallyKey, std::int64_t> tallies = {}) {
  NewResponse response;
  response.id = id;
  response.page = page;
  response.received_at = at;
  response.remote = "127.0.0.1";
  response.user_agent = "agent";
  response.body = std::string("raw\0body\xFF", 9);
  response.fields = {{"UserName", id}, {"1", "\xE6\x97\xA5 \"q\""}};
  response.texts = std::move(texts);
  response.tallies = std::move(tallies);
  return response;
}

// Opens stores on one database, and runs raw SQL on it.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<ResponseStore> Open() = 0;
  virtual void Execute(const std::string& sql) = 0;
  virtual std::string TablePrefix() = 0;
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
  std::string TablePrefix() override { return ""; }
  std::string path() { return folder_ / "responses.sqlite"; }

 private:
  testing::TempFolder folder_;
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
    PGconn* db = PQconnectdb(address_.c_str());
    ASSERT_EQ(PQstatus(db), CONNECTION_OK) << PQerrorMessage(db);
    PGresult* result = PQexec(db, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(db);
    PQclear(result);
    PQfinish(db);
  }
  std::string TablePrefix() override { return "pollwick_"; }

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

class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  StoreTest() {
    if (std::string(GetParam()) == "sqlite") {
      backend_ = std::make_unique<SqliteBackend>();
    } else {
      backend_ = std::make_unique<PostgresBackend>();
    }
    store_ = backend_->Open();
  }

  std::unique_ptr<Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

TEST_P(StoreTest, AddsResponsesWithTheirCountersAndReadsThemBack) {
  const std::vector<NewResponse> batch = {
      Response("r1", "a.htm", "2026-01-02T00:00:00Z", {{"1", "first"}},
               {{{"2", "=a)"}, 1}, {{"2", ""}, 1}}),
      Response("r2", "b.htm", "2026-01-05T00:00:00Z", {}, {{{"2", "=a)"}, 1}}),
      Response("r3", "a.htm", "2026-01-01T00:00:00Z",
               {{"1", "second"}, {"4", "l1\r\nl2"}},
               {{{"2", "=b)"}, 1}, {{"2", ""}, 1}, {{"", "*"}, 3}}),
  };
  store_->Add(batch);
  store_->Add({{Response("r4", "a.htm", "2026-01-03T00:00:00Z", {},
                         {{{"2", "=a)"}, 1}})}});

  const auto pages = store_->Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].page, "a.htm");
  EXPECT_EQ(pages[0].responses, 3);
  EXPECT_EQ(pages[0].first_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(pages[0].last_at, "2026-01-03T00:00:00Z");
  EXPECT_EQ(pages[1].page, "b.htm");
  EXPECT_EQ(pages[1].responses, 1);
  EXPECT_EQ(store_->Summary("none.htm").responses, 0);
  EXPECT_EQ(store_->Summary("a.htm").last_at, "2026-01-03T00:00:00Z");

  EXPECT_THAT(store_->Tallies("a.htm"),
              UnorderedElementsAre(
                  Pair(TallyKey{"2", "=a)"}, 2), Pair(TallyKey{"2", ""}, 2),
                  Pair(TallyKey{"2", "=b)"}, 1), Pair(TallyKey{"", "*"}, 3)));

  const auto oldest = store_->ResponsesAfter("a.htm", 0, 2);
  ASSERT_EQ(oldest.size(), 2u);
  EXPECT_EQ(oldest[0].id, "r1");
  EXPECT_EQ(oldest[1].id, "r3");
  EXPECT_EQ(oldest[1].received_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(oldest[1].fields,
            (FormFields{{"UserName", "r3"}, {"1", "\xE6\x97\xA5 \"q\""}}));
  const auto rest = store_->ResponsesAfter("a.htm", oldest[1].seq, 10);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].id, "r4");
  EXPECT_THAT(store_->ResponsesBefore("a.htm", kNewest, 10),
              ElementsAre(Field(&StoredResponse::id, "r4"),
                          Field(&StoredResponse::id, "r3"),
                          Field(&StoredResponse::id, "r1")));
  EXPECT_THAT(store_->ResponsesBefore("a.htm", rest[0].seq, 1),
              ElementsAre(Field(&StoredResponse::id, "r3")));

  EXPECT_THAT(store_->TextsBefore("a.htm", "1", kNewest, 10),
              ElementsAre(Field(&TextAnswer::value, "second"),
                          Field(&TextAnswer::value, "first")));
  EXPECT_THAT(store_->TextsBefore("a.htm", "1", oldest[1].seq, 10),
              ElementsAre(Field(&TextAnswer::value, "first")));
  EXPECT_THAT(store_->TextsBefore("a.htm", "4", kNewest, 10),
              ElementsAre(Field(&TextAnswer::value, "l1\r\nl2")));
  EXPECT_THAT(store_->TextsBefore("b.htm", "1", kNewest, 10), IsEmpty());
}

// A batch sent again after its reply was lost counts once.
TEST_P(StoreTest, ABatchAddedAgainCountsOnce) {
  const std::vector<NewResponse> batch = {
      Response("same-1", "a.htm", "2026-01-01T00:00:00Z", {{"1", "t"}},
               {{{"2", "=a)"}, 1}}),
      Response("same-2", "a.htm", "2026-01-01T00:00:00Z", {},
               {{{"2", "=a)"}, 1}})};
  store_->Add(batch);
  store_->Add(batch);
  store_->Add({{batch[1], Response("new", "a.htm", "2026-01-01T00:00:00Z", {},
                                   {{{"2", "=a)"}, 1}})}});
  EXPECT_EQ(store_->Summary("a.htm").responses, 3);
  EXPECT_THAT(store_->Tallies("a.htm"),
              ElementsAre(Pair(TallyKey{"2", "=a)"}, 3)));
  EXPECT_EQ(store_->ResponsesAfter("a.htm", 0, 10).size(), 3u);
  EXPECT_EQ(store_->TextsBefore("a.htm", "1", kNewest, 10).size(), 1u);
}

// A transaction that fails stores nothing of its batch, counters included.
TEST_P(StoreTest, AFailedBatchLeavesNothingBehind) {
  const std::string tallies = backend_->TablePrefix() + "tallies";
  if (std::string(GetParam()) == "sqlite") {
    backend_->Execute("CREATE TRIGGER boom BEFORE INSERT ON " + tallies +
                      " WHEN NEW.field = 'boom' BEGIN SELECT RAISE(ABORT, "
                      "'boom'); END;");
  } else {
    backend_->Execute(
        "CREATE FUNCTION boom() RETURNS trigger AS $$ BEGIN IF NEW.field = "
        "'boom' THEN RAISE EXCEPTION 'boom'; END IF; RETURN NEW; END $$ "
        "LANGUAGE plpgsql; CREATE TRIGGER boom BEFORE INSERT ON " +
        tallies + " FOR EACH ROW EXECUTE FUNCTION boom();");
  }
  const std::vector<NewResponse> batch = {
      Response("good", "a.htm", "2026-01-01T00:00:00Z", {{"1", "t"}},
               {{{"2", "=a)"}, 1}}),
      Response("bad", "a.htm", "2026-01-01T00:00:00Z", {},
               {{{"boom", ""}, 1}})};
  EXPECT_THROW(store_->Add(batch), StoreError);
  EXPECT_EQ(store_->Summary("a.htm").responses, 0);
  EXPECT_THAT(store_->Tallies("a.htm"), IsEmpty());
  EXPECT_THAT(store_->ResponsesAfter("a.htm", 0, 10), IsEmpty());
  EXPECT_THAT(store_->TextsBefore("a.htm", "1", kNewest, 10), IsEmpty());
  // The store goes on working.
  store_->Add({&batch[0], 1});
  EXPECT_EQ(store_->Summary("a.htm").responses, 1);
}

TEST_P(StoreTest, KeepsResponsesAndTheTokenForTheNextStart) {
  store_->Add({{Response("kept", "a.htm", "2026-01-01T00:00:00Z")}});
  EXPECT_EQ(store_->KeptToken("first-token"), "first-token");
  store_.reset();
  const auto reopened = backend_->Open();
  EXPECT_EQ(reopened->Summary("a.htm").responses, 1);
  EXPECT_EQ(reopened->KeptToken("other-token"), "first-token");
  EXPECT_EQ(backend_->Open()->KeptToken("third"), "first-token");
}

TEST_P(StoreTest, RefusesADatabaseOfANewerVersion) {
  backend_->Execute("INSERT INTO " + backend_->TablePrefix() + "schema" +
                    (backend_->TablePrefix().empty() ? "_version" : "") +
                    " VALUES(2)");
  store_.reset();
  try {
    backend_->Open();
    ADD_FAILURE() << "opened a database of schema 2";
  } catch (const StoreError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("newer pollwick"));
  }
}

// Two processes' stores add to the same counters at the same time.
TEST_P(StoreTest, TwoWritersOnOneDatabaseAddUp) {
  const auto second = backend_->Open();
  const auto write = [](ResponseStore& store, std::string name) {
    for (int batch = 0; batch < 30; ++batch) {
      std::vector<NewResponse> responses;
      for (int i = 0; i < 4; ++i) {
        std::map<TallyKey, std::int64_t> tallies;
        for (int key = 0; key < 6; ++key) {
          tallies[{std::to_string(key), ""}] = 1;
        }
        responses.push_back(
            Response(name + std::to_string(batch) + "-" + std::to_string(i),
                     "a.htm", "2026-01-01T00:00:00Z", {}, std::move(tallies)));
      }
      store.Add(responses);
    }
  };
  std::thread other([&] { write(*second, "b"); });
  write(*store_, "a");
  other.join();
  EXPECT_EQ(store_->Summary("a.htm").responses, 240);
  for (const auto& [key, count] : second->Tallies("a.htm")) {
    EXPECT_EQ(count, 240) << key.field;
  }
}

// The writer's connection ends between two batches: the second is stored
// or refused, never acknowledged and lost.
TEST(PostgresStoreTest, ABatchAfterALostConnectionIsStoredOrRefused) {
  PostgresBackend backend;
  const auto store = backend.Open();
  store->Add({{Response("first", "a.htm", "2026-01-01T00:00:00Z")}});
  backend.EndOtherSessions();
  bool acknowledged = true;
  try {
    store->Add({{Response("second", "a.htm", "2026-01-01T00:00:00Z")}});
  } catch (const StoreError&) {
    acknowledged = false;
  }
  EXPECT_EQ(store->Summary("a.htm").responses, acknowledged ? 2 : 1);
  EXPECT_EQ(store->ResponsesAfter("a.htm", 0, 10).size(),
            acknowledged ? 2u : 1u);
}

TEST(SqliteStoreTest, UsesTheWriteAheadLogAndAPrivateTokenFile) {
  testing::TempFolder folder;
  SqliteStore store(folder / "r.sqlite");
  EXPECT_EQ(store.KeptToken("abc"), "abc");
  struct stat status;
  ASSERT_EQ(stat((folder / "r.sqlite.token").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::ReadFile(folder / "r.sqlite.token"), "abc\n");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "r.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)),
               "wal");
  sqlite3_finalize(mode);

  // A reader back in the pool holds no snapshot, so the log can be folded
  // back into the database however long the server runs.
  const NewResponse response = Response("a", "p.htm", "2026-01-01T00:00:00Z");
  store.Add({&response, 1});
  EXPECT_EQ(store.Summary("p.htm").responses, 1);
  sqlite3_stmt* checkpoint = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint,
                     nullptr);
  ASSERT_EQ(sqlite3_step(checkpoint), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(checkpoint, 0), 0);  // not blocked by a reader
  sqlite3_finalize(checkpoint);
  sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

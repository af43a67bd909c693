// The two stores against real databases: SQLite files, and a PostgreSQL 15
// server that this test starts for itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "tests/collector/postgres_server.h"
#include "tests/collector/store_backends.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::AllOf;
using testing::Backend;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::PostgresBackend;
using testing::PostgresSession;
using testing::SqliteBackend;
using ::testing::UnorderedElementsAre;

// The largest int64 is passed as the "before" cursor so that ResponsesBefore and TextsBefore start
// from the newest row of a page.
constexpr std::int64_t kNewest = std::numeric_limits<std::int64_t>::max();

// Builds one response for the tests with a fixed remote and agent, a raw body holding a NUL and a
// 0xFF byte, and fields whose UserName is the id and whose "1" holds UTF-8 and double quotes;
// texts and tallies vary per call.
NewResponse Response(const std::string& id, const std::string& page,
                     const std::string& at, FormFields texts = {},
                     std::map<TallyKey, std::int64_t> tallies = {}) {
  NewResponse response;
  response.id = id;
  response.page = page;
  response.received_at = at;
  response.remote = "127.0.0.1";
  response.user_agent = "agent";
  // The explicit length keeps the bytes after the NUL: "raw" 3 + NUL 1 + "body" 4 + 0xFF 1 = 9;
  // without it the string would stop at "raw".
  response.body = std::string("raw\0body\xFF", 9);
  response.fields = {{"UserName", id}, {"1", "\xE6\x97\xA5 \"q\""}};
  response.texts = std::move(texts);
  response.tallies = std::move(tallies);
  return response;
}

// Runs each test once per backend name given at the suite's instantiation, with one store already
// open on a fresh backend; store_ is declared after backend_, so it is destroyed first.
class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  StoreTest() : backend_(testing::MakeBackend(GetParam())) {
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
  // r3 comes last in the batch but has the earliest received_at, so first_at must be the minimum
  // time and not that of the first stored row.
  store_->Add(batch);
  store_->Add({{Response("r4", "a.htm", "2026-01-03T00:00:00Z", {},
                         {{{"2", "=a)"}, 1}})}});

  const auto pages = store_->Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].page, "a.htm");
  // a.htm gets r1 and r3 from the batch and r4 from the second Add, so 3 responses, first_at from
  // r3 (01-01), last_at from r4 (01-03).
  EXPECT_EQ(pages[0].responses, 3);
  EXPECT_EQ(pages[0].first_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(pages[0].last_at, "2026-01-03T00:00:00Z");
  EXPECT_EQ(pages[1].page, "b.htm");
  EXPECT_EQ(pages[1].responses, 1);
  EXPECT_EQ(store_->Summary("none.htm").responses, 0);
  EXPECT_EQ(store_->Summary("a.htm").last_at, "2026-01-03T00:00:00Z");

  // Counts add up per key across responses: "=a)" from r1 and r4 gives 2, "" from r1 and r3 gives
  // 2, and r3's {"", "*"} keeps its count of 3.
  EXPECT_THAT(store_->Tallies("a.htm"),
              UnorderedElementsAre(
                  Pair(TallyKey{"2", "=a)"}, 2), Pair(TallyKey{"2", ""}, 2),
                  Pair(TallyKey{"2", "=b)"}, 1), Pair(TallyKey{"", "*"}, 3)));

  // Rows come in insertion order (r1, r3, r4), not in received_at order, cut to the limit of 2;
  // the next call passes r3's seq as cursor and gets only r4.
  const auto oldest = store_->ResponsesAfter("a.htm", {}, 0, 2);
  ASSERT_EQ(oldest.size(), 2u);
  EXPECT_EQ(oldest[0].id, "r1");
  EXPECT_EQ(oldest[1].id, "r3");
  EXPECT_EQ(oldest[1].received_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(oldest[1].fields,
            (FormFields{{"UserName", "r3"}, {"1", "\xE6\x97\xA5 \"q\""}}));
  const auto rest = store_->ResponsesAfter("a.htm", {}, oldest[1].seq, 10);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].id, "r4");
  // ResponsesBefore walks backwards from the cursor: from kNewest it lists r4, r3, r1, and from
  // r4's seq with a limit of 1 only r3, so the cursor row itself is excluded.
  EXPECT_THAT(store_->ResponsesBefore("a.htm", {}, kNewest, 10),
              ElementsAre(Field(&StoredResponse::id, "r4"),
                          Field(&StoredResponse::id, "r3"),
                          Field(&StoredResponse::id, "r1")));
  EXPECT_THAT(store_->ResponsesBefore("a.htm", {}, rest[0].seq, 1),
              ElementsAre(Field(&StoredResponse::id, "r3")));

  // Texts list newest first (r3's "second" before r1's "first"); with r3's seq as cursor only
  // "first" remains, CR LF inside an answer survives, and a page with no texts gives an empty
  // list.
  EXPECT_THAT(store_->TextsBefore("a.htm", "1", {}, kNewest, 10),
              ElementsAre(Field(&TextAnswer::value, "second"),
                          Field(&TextAnswer::value, "first")));
  EXPECT_THAT(store_->TextsBefore("a.htm", "1", {}, oldest[1].seq, 10),
              ElementsAre(Field(&TextAnswer::value, "first")));
  EXPECT_THAT(store_->TextsBefore("a.htm", "4", {}, kNewest, 10),
              ElementsAre(Field(&TextAnswer::value, "l1\r\nl2")));
  EXPECT_THAT(store_->TextsBefore("b.htm", "1", {}, kNewest, 10), IsEmpty());
}

// Text that the database's own syntax gives meaning to comes back as it
// went in, and the raw body byte for byte.
TEST_P(StoreTest, KeepsEveryCharacterOfTextAndEveryByteOfTheBody) {
  // Each string is stored as a text answer, as a tally field and, with "=" before it, as a tally
  // value.
  const std::string tricky[] = {
      "q\"uote", "back\\slash",         "{brace},comma", "NULL",
      "",        " \t\r\n\xE2\x82\xAC'"};
  std::vector<NewResponse> batch;
  std::string body;
  // The body holds every byte value 0 to 255 once, then the text.
  for (int byte = 0; byte < 256; ++byte) body += static_cast<char>(byte);
  for (const std::string& text : tricky) {
    // The id uses the batch size before the push, so the responses are id-0 to id-5 and id-0's
    // body ends with tricky[0].
    batch.push_back(Response("id-" + std::to_string(batch.size()), "a.htm",
                             "2026-01-01T00:00:00Z", {{"1", text}},
                             {{{text, "=" + text}, 1}}));
    batch.back().body = body + text;
  }
  store_->Add(batch);
  std::map<TallyKey, std::int64_t> tallies;
  std::vector<std::string> texts;
  for (const std::string& text : tricky) {
    tallies[{text, "=" + text}] = 1;
    // Inserting at the front reverses the list, matching TextsBefore's newest-first order.
    texts.insert(texts.begin(), text);
  }
  EXPECT_EQ(store_->Tallies("a.htm"), tallies);
  std::vector<std::string> stored;
  for (const auto& answer :
       store_->TextsBefore("a.htm", "1", {}, kNewest, 10)) {
    stored.push_back(answer.value);
  }
  EXPECT_EQ(stored, texts);
  // An empty table prefix selects SQLite, whose hex() gives upper-case digits and is lowered;
  // otherwise PostgreSQL's encode gives lower-case hex directly.
  const std::string hex = backend_->TablePrefix().empty()
                              ? "lower(hex(body))"
                              : "encode(body, 'hex')";
  std::string expected;
  // Two lower-case digits per byte, high nibble first: byte 10 gives "0a", byte 255 gives "ff";
  // the unsigned cast keeps bytes above 127 from indexing with a negative value.
  for (const char c : body + tricky[0]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    expected += kDigits[static_cast<unsigned char>(c) >> 4];
    expected += kDigits[static_cast<unsigned char>(c) & 15];
  }
  EXPECT_EQ(
      backend_->Query("SELECT " + hex + " FROM " + backend_->TablePrefix() +
                      "responses WHERE id = 'id-0'"),
      expected);
}

// A batch sent again after its reply was lost counts once.
TEST_P(StoreTest, ABatchAddedAgainCountsOnce) {
  const std::vector<NewResponse> batch = {
      Response("same-1", "a.htm", "2026-01-01T00:00:00Z", {{"1", "t"}},
               {{{"2", "=a)"}, 1}}),
      Response("same-2", "a.htm", "2026-01-01T00:00:00Z", {},
               {{{"2", "=a)"}, 1}})};
  store_->Add(batch);
  // The same two responses added a second time must not add rows or counts.
  store_->Add(batch);
  const NewResponse fresh =
      Response("new", "a.htm", "2026-01-01T00:00:00Z", {}, {{{"2", "=a)"}, 1}});
  store_->Add({{batch[1], fresh, fresh}});  // twice in one batch, too
  // Six adds of the "=a)" tally cover only three distinct responses (same-1, same-2, new), so the
  // count is 3, and only same-1 carries a text.
  EXPECT_EQ(store_->Summary("a.htm").responses, 3);
  EXPECT_THAT(store_->Tallies("a.htm"),
              ElementsAre(Pair(TallyKey{"2", "=a)"}, 3)));
  EXPECT_EQ(store_->ResponsesAfter("a.htm", {}, 0, 10).size(), 3u);
  EXPECT_EQ(store_->TextsBefore("a.htm", "1", {}, kNewest, 10).size(), 1u);
}

// A transaction that fails stores nothing of its batch, counters included,
// and remembers none of its fingerprints.
TEST_P(StoreTest, AFailedBatchLeavesNothingBehind) {
  const std::string tallies = backend_->TablePrefix() + "tallies";
  // The trigger fails any tally row whose field is 'boom'; SQLite can raise inside the trigger
  // body, PostgreSQL needs a plpgsql function for it.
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
  // "good" inserts cleanly and "bad" trips the trigger, so the failure comes after part of the
  // batch was already written.
  std::vector<NewResponse> batch = {
      Response("good", "a.htm", "2026-01-01T00:00:00Z", {{"1", "t"}},
               {{{"2", "=a)"}, 1}}),
      Response("bad", "a.htm", "2026-01-01T00:00:00Z", {},
               {{{"boom", ""}, 1}})};
  // "good" is given a fingerprint so that its later re-add shows the failed transaction left no
  // trace of it.
  batch[0].fingerprint = "good";
  EXPECT_THROW(store_->Add(batch), StoreError);
  EXPECT_EQ(store_->Summary("a.htm").responses, 0);
  EXPECT_THAT(store_->Tallies("a.htm"), IsEmpty());
  EXPECT_THAT(store_->ResponsesAfter("a.htm", {}, 0, 10), IsEmpty());
  EXPECT_THAT(store_->TextsBefore("a.htm", "1", {}, kNewest, 10), IsEmpty());
  // Another writer's post may take the place the failed one had in the
  // log; the first writer still finds it.
  NewResponse posted = Response("other", "b.htm", "2026-01-01T00:00:01Z");
  posted.fingerprint = "other";
  // A second store on the same database stores "other"; the first store then gets the same
  // fingerprint under a new id and must report it as repeated, so here repeats go by fingerprint,
  // not id.
  EXPECT_THAT(backend_->Open()->Add({&posted, 1}),
              ElementsAre(AddOutcome::kStored));
  posted.id = "again";
  EXPECT_THAT(store_->Add({&posted, 1}), ElementsAre(AddOutcome::kRepeated));
  // The store goes on working.
  EXPECT_THAT(store_->Add({&batch[0], 1}), ElementsAre(AddOutcome::kStored));
  // b.htm holds "other", so a.htm counts only the re-added "good".
  EXPECT_EQ(store_->Summary("a.htm").responses, 1);
}

TEST_P(StoreTest, KeepsResponsesAndTheTokenForTheNextStart) {
  store_->Add({{Response("kept", "a.htm", "2026-01-01T00:00:00Z")}});
  // With no token kept yet, the given one is kept and returned; later calls return the kept token
  // and ignore their argument, also after the store is closed and reopened.
  EXPECT_EQ(store_->KeptToken("first-token"), "first-token");
  store_.reset();
  const auto reopened = backend_->Open();
  EXPECT_EQ(reopened->Summary("a.htm").responses, 1);
  EXPECT_EQ(reopened->KeptToken("other-token"), "first-token");
  EXPECT_EQ(backend_->Open()->KeptToken("third"), "first-token");
}

TEST_P(StoreTest, RefusesADatabaseOfANewerVersion) {
  // Records a schema version one above the newest this build knows, then closes the open store so
  // that the next Open must read it.
  const std::string newer = std::to_string(backend_->NewestSchema() + 1);
  backend_->Execute("INSERT INTO " + backend_->SchemaTable() + " VALUES(" +
                    newer + ")");
  store_.reset();
  try {
    backend_->Open();
    // Reached only when Open returned instead of throwing StoreError.
    ADD_FAILURE() << "opened a database of schema " << newer;
  } catch (const StoreError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("newer pollwick"));
  }
}

// A database of the first version keeps its responses and counts, and
// goes on counting, once; the texts and the ids stay as they were.
TEST_P(StoreTest, MigratesADatabaseOfTheFirstVersion) {
  store_.reset();
  const std::string p = backend_->TablePrefix();
  // Builds the first-version tables and fills them by hand: two responses, a text tied to old-1's
  // seq, counts of 2 for both keys and a page row covering 01-01 to 01-02.
  backend_->Execute(backend_->Version1());
  for (const char* id : {"old-1", "old-2"}) {
    backend_->Execute("INSERT INTO " + p +
                      "responses(id, page, received_at, remote, user_agent, "
                      "body, fields) VALUES('" +
                      id +
                      "', 'a.htm', '2026-01-01T00:00:00Z', '127.0.0.1', 'x', "
                      "'raw', 'UserName=" +
                      id + "')");
  }
  backend_->Execute(
      "INSERT INTO " + p + "texts SELECT page, '1', seq, 'kept text' FROM " +
      p + "responses WHERE id = 'old-1'; INSERT INTO " + p +
      "tallies VALUES('a.htm', '2', '=a)', 2), ('a.htm', '2', '', 2); " +
      "INSERT INTO " + p + "pages VALUES('a.htm', 2, " +
      "'2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z')");

  // The first Open migrates, the second opens the migrated database as is; each adds a new
  // response and re-adds old-1, which must count as a repeat of the migrated row.
  for (int open = 0; open < 2; ++open) {  // migrated, then as it is
    store_ = backend_->Open();
    store_->Add({{Response("new-" + std::to_string(open), "a.htm",
                           "2026-01-03T00:00:00Z", {}, {{{"2", "=a)"}, 1}}),
                  Response("old-1", "a.htm", "2026-01-03T00:00:00Z", {},
                           {{{"2", "=a)"}, 1}})}});
    // Responses go 2 old + new-0 = 3 on the first open and 4 on the second; "=a)" goes from 2 to
    // 3, then 4, while "" stays at 2.
    EXPECT_THAT(store_->Pages(),
                ElementsAre(AllOf(
                    Field(&PageSummary::responses, 3 + open),
                    Field(&PageSummary::first_at, "2026-01-01T00:00:00Z"),
                    Field(&PageSummary::last_at, "2026-01-03T00:00:00Z"))));
    EXPECT_THAT(store_->Tallies("a.htm"),
                UnorderedElementsAre(Pair(TallyKey{"2", "=a)"}, 3 + open),
                                     Pair(TallyKey{"2", ""}, 2)));
    std::vector<std::string> ids, expected = {"old-1", "old-2", "new-0"};
    if (open == 1) expected.push_back("new-1");
    for (const auto& row : store_->ResponsesAfter("a.htm", {}, 0, 10)) {
      ids.push_back(row.id);
    }
    // Migrated rows keep their places ahead of the new ones in seq order.
    EXPECT_EQ(ids, expected);
  }
  EXPECT_THAT(store_->TextsBefore("a.htm", "1", {}, kNewest, 10),
              ElementsAre(Field(&TextAnswer::value, "kept text")));
  // After both opens the schema table's highest version is the newest this build knows.
  EXPECT_EQ(
      backend_->Query("SELECT max(version) FROM " + backend_->SchemaTable()),
      std::to_string(backend_->NewestSchema()));
}

// Two processes' stores add to the same counters at the same time.
TEST_P(StoreTest, TwoWritersOnOneDatabaseAddUp) {
  const auto second = backend_->Open();
  // Each writer adds 30 batches of 4 responses, each with 6 keys counted once: 120 responses and
  // 120 per key; the "a" and "b" id prefixes keep the two writers' ids apart.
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
  // The thread and the test thread write at once, each through its own store on the same database.
  std::thread other([&] { write(*second, "b"); });
  write(*store_, "a");
  other.join();
  // And taking turns, one commit each.
  for (int turn = 0; turn < 10; ++turn) {
    store_->Add({{Response("ta" + std::to_string(turn), "a.htm",
                           "2026-01-01T00:00:00Z")}});
    second->Add({{Response("tb" + std::to_string(turn), "a.htm",
                           "2026-01-01T00:00:00Z")}});
  }
  // 2 × 120 concurrent responses plus 2 × 10 taken in turns gives 260; the turn responses carry no
  // tallies, so each key stays at 240.
  EXPECT_EQ(store_->Summary("a.htm").responses, 260);
  for (const auto& [key, count] : second->Tallies("a.htm")) {
    EXPECT_EQ(count, 240) << key.field;
  }
  // Their facts, read through a filter, list each response once, in order.
  ResponseFilter since;
  since.from_utc = "2000-01-01T00:00:00Z";
  std::int64_t after = 0, listed = 0;
  // Pages through all rows 7 at a time, passing the last seq as cursor, until an empty page; each
  // seq must exceed the one before, so no row is skipped or listed twice.
  for (;;) {
    const auto rows = store_->ResponsesAfter("a.htm", since, after, 7);
    if (rows.empty()) break;
    for (const StoredResponse& row : rows) {
      EXPECT_GT(row.seq, after);
      after = row.seq;
      ++listed;
    }
  }
  EXPECT_EQ(listed, 260);
}

// The writer's connection ends between two batches: the second is stored
// or refused, never acknowledged and lost.
TEST(PostgresStoreTest, ABatchAfterALostConnectionIsStoredOrRefused) {
  PostgresBackend backend;
  const auto store = backend.Open();
  store->Add({{Response("first", "a.htm", "2026-01-01T00:00:00Z")}});
  // Ends the store's own database session between the two Add calls.
  backend.EndOtherSessions();
  bool acknowledged = true;
  try {
    store->Add({{Response("second", "a.htm", "2026-01-01T00:00:00Z")}});
  } catch (const StoreError&) {
    acknowledged = false;
  }
  // An acknowledged batch must be readable; a refused one must have left nothing behind.
  EXPECT_EQ(store->Summary("a.htm").responses, acknowledged ? 2 : 1);
  EXPECT_EQ(store->ResponsesAfter("a.htm", {}, 0, 10).size(),
            acknowledged ? 2u : 1u);
}

// Each PostgreSQL writer adds to a counter slot that no other live writer
// holds, so none waits for another's rows: here a session in the middle
// of writing slot 0 holds its rows, and a store writes beside it. A writer
// whose session ended claims a slot anew; a slot set free is taken again.
TEST(PostgresStoreTest, EachWriterCountsInASlotOfItsOwn) {
  PostgresBackend backend;
  // Reads the counter slot recorded for a page.
  const auto slot_of = [&](const std::string& page) {
    return backend.Query("SELECT slot FROM pollwick_pages WHERE page = '" +
                         page + "'");
  };
  const auto add = [](ResponseStore& store, const std::string& page) {
    store.Add({{Response(page, page, "2026-01-01T00:00:00Z", {},
                         {{{"2", "=a)"}, 1}})}});
  };
  PostgresSession other(backend.address());
  auto first = backend.Open();
  // The other session takes the advisory lock that stands for slot 0, then in an open transaction
  // writes slot 0's page and counter rows, keeping them locked until the rollback.
  other.Run("SELECT pg_advisory_lock(74782611, 0)");
  other.Run("BEGIN");
  other.Run(
      "INSERT INTO pollwick_pages VALUES('a.htm', 0, 1); INSERT INTO "
      "pollwick_tallies VALUES('a.htm', '2', '=a)', 0, 1)");
  auto adding = std::async(std::launch::async, [&] { add(*first, "a.htm"); });
  // If the add is still running after 10 seconds, it is taken as blocked behind the other
  // session's rows.
  const bool waited =
      adding.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  EXPECT_FALSE(waited) << "a writer waited for another's counter rows";
  other.Run("ROLLBACK");
  // get() rethrows any error the add raised.
  adding.get();
  auto second = backend.Open();
  add(*second, "b.htm");
  // Slot 0 is held, so the first store counts in slot 1 and the second in slot 2.
  EXPECT_EQ(slot_of("a.htm"), "1");
  EXPECT_EQ(slot_of("b.htm"), "2");

  // The first writer's session ends; a third store takes its slot. A
  // session's server process lets go of its locks a moment after it ends.
  const auto holder = [](int slot) {
    // Lists the server process holding the granted advisory lock for a slot; empty when no one
    // holds it.
    return "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND "
           "classid = 74782611 AND objid = " +
           std::to_string(slot) + " AND granted";
  };
  const auto wait_free = [&](int slot) {
    // Polls up to 500 times, 10 ms apart (about 5 s), until the slot's lock is released.
    for (int i = 0; i < 500 && !backend.Query(holder(slot)).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  // Ends the server process holding slot 1, which is the first store's session.
  other.Run("SELECT pg_terminate_backend((" + holder(1) + "))");
  wait_free(1);
  auto third = backend.Open();
  add(*third, "c.htm");
  add(*first, "a2.htm");
  // The third store takes the freed slot 1; the first store, whose session ended, claims the next
  // free one, 3.
  EXPECT_EQ(slot_of("c.htm"), "1");
  EXPECT_EQ(slot_of("a2.htm"), "3");
  second.reset();
  wait_free(2);
  // Closing the second store frees slot 2, which the next store takes.
  add(*backend.Open(), "d.htm");
  EXPECT_EQ(slot_of("d.htm"), "2");
  // The rolled-back slot 0 row adds nothing, so a.htm counts only the first store's one add.
  EXPECT_THAT(first->Tallies("a.htm"),
              ElementsAre(Pair(TallyKey{"2", "=a)"}, 1)));
}

TEST(SqliteStoreTest, UsesTheWriteAheadLogAndAPrivateTokenFile) {
  testing::TempFolder folder;
  SqliteStore store(folder / "r.sqlite");
  EXPECT_EQ(store.KeptToken("abc"), "abc");
  struct stat status;
  // The token is kept in a file beside the database, readable and writable only by its owner, with
  // a trailing newline.
  ASSERT_EQ(stat((folder / "r.sqlite.token").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::ReadFile(folder / "r.sqlite.token"), "abc\n");
  sqlite3* db = nullptr;
  // A separate connection checks what the store set up in the file.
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
  // The first column of the checkpoint's result is 1 when a reader or writer blocked it, 0 when it
  // ran through.
  EXPECT_EQ(sqlite3_column_int(checkpoint, 0), 0);  // not blocked by a reader
  sqlite3_finalize(checkpoint);
  sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

// What the results ask of both stores: filtered counts, lists that page
// both ways, one response, deleting, the streamed download and kept pages.
// Responses are the sample page's posts, described as the server does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "collector/store/response_facts.h"
#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"
#include "collector/survey/page_structure.h"
#include "tests/collector/store_backends.h"
#include "tests/support/sample_page.h"

namespace pollwick {

// Lets gtest print a TallyKey in failure messages, such as the map comparisons below, as {field,
// value} rather than as raw bytes.
void PrintTo(const TallyKey& key, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(key.field) << ", "
       << ::testing::PrintToString(key.value) << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

// Used as the "before" cursor, a value above every seq, to start a newest-first list at the newest
// response.
constexpr std::int64_t kNewest = std::numeric_limits<std::int64_t>::max();
constexpr char kPage[] = "My Product Survey.htm";
// Enough filler responses that the sample's answers become rare, and that
// the download crosses its chunks.
constexpr int kFillers = 1100;

// One sample post: its response id, its receive time in UTC and its raw form body.
struct Post {
  const char* id;
  const char* at;
  const char* body;
};

// Question 1 and 4 are texts, 2 a radio group, 3 three check boxes.
constexpr Post kPosts[] = {
    {"r1", "2026-01-01T00:10:00Z",
     "UserName=Ann&UserEmail=ann%40x.example&1=Red+kettle&2=+a%29&3%29+a%29="
     "on&4="},
    {"r2", "2026-01-01T00:20:00Z",
     "UserName=Bob&1=&2=+b%29&3%29+a%29=on&3%29+b%29=on&4=Loud"},
    {"r3", "2026-01-02T09:00:00Z", "UserName=Cy&1=blue+KETTLE&2=+a%29&4="},
    // Two fields the page does not have.
    {"r4", "2026-01-03T12:00:00Z",
     "UserName=Di&2=+c%29&3%29+b%29=on&4=quiet&x=1&y=2"},
};
// The fillers come at the earliest time of all, so once they are added the page's first_at becomes
// theirs. They answer only question 2, with b).
constexpr char kFillerAt[] = "2026-01-01T00:00:00Z";
constexpr char kFillerBody[] = "UserName=F&2=+b%29";

// Parsed once and kept for every test, because each Posted response is described against it.
const PageStructure& Sample() {
  static const PageStructure page =
      ReadPageStructure(testing::SamplePage("00:00:00|01-01-2026"));
  return page;
}

NewResponse Posted(const std::string& id, const std::string& at,
                   const std::string& body, const char* page = kPage) {
  NewResponse response;
  response.id = id;
  response.page = page;
  response.received_at = at;
  response.remote = "192.0.2." + std::to_string(id.size());
  response.user_agent = "agent of " + id;
  response.body = body;
  response.fields = DecodePostedForm(body).fields;
  DescribeResponse(Sample(), response);
  return response;
}

// A filter that keeps responses whose fields take one of the listed values, optionally bounded by
// UTC times.
ResponseFilter Where(
    std::map<std::string, std::set<std::string>, std::less<>> where,
    std::string from = "", std::string to = "") {
  ResponseFilter filter;
  filter.where = std::move(where);
  filter.from_utc = std::move(from);
  filter.to_utc = std::move(to);
  return filter;
}

// The four questions, each with its fields. Question 3 counts its three boxes. The empty "by" asks
// for no cross-tab.
const CountRequest& Questions() {
  static const CountRequest request{{{"1", {"1"}},
                                     {"2", {"2"}},
                                     {"3", {"3) a)", "3) b)", "3) c)"}},
                                     {"4", {"4"}}},
                                    ""};
  return request;
}

// Treats a key missing from a count map as 0, so absent and zero compare the same.
std::int64_t Get(const auto& map, const auto& key) {
  const auto found = map.find(key);
  return found == map.end() ? 0 : found->second;
}

std::vector<std::string> Ids(const std::vector<StoredResponse>& rows) {
  std::vector<std::string> ids;
  for (const StoredResponse& row : rows) ids.push_back(row.id);
  return ids;
}

// Runs once per backend. Each test starts with r1 to r4 added in one batch, so their seqs rise in
// that order.
class StoreResultsTest : public ::testing::TestWithParam<const char*> {
 protected:
  StoreResultsTest() : backend_(testing::MakeBackend(GetParam())) {
    store_ = backend_->Open();
    std::vector<NewResponse> batch;
    for (const Post& post : kPosts) {
      batch.push_back(Posted(post.id, post.at, post.body));
    }
    store_->Add(batch);
  }

  // Adds f0 to f1099 after the four samples, so every filler has a larger seq than r4.
  void AddFillers() {
    std::vector<NewResponse> batch;
    for (int i = 0; i < kFillers; ++i) {
      batch.push_back(Posted("f" + std::to_string(i), kFillerAt, kFillerBody));
    }
    store_->Add(batch);
  }

  // Count over the facts, whatever the filter, by asking for a cross-tab.
  FilteredCounts Scanned(const ResponseFilter& filter) {
    CountRequest request = Questions();
    request.by = "2";
    FilteredCounts counts = store_->Count(kPage, filter, request);
    // The cross-tab is dropped so that the remaining fields compare one by one with a plain Count.
    counts.by.clear();
    return counts;
  }

  std::unique_ptr<testing::Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

// Each filter, first over the four answers alone, then among many filler
// responses (2 = b), at kFillerAt) that make the rare answers rare enough
// to be read through the index of answers.
TEST_P(StoreResultsTest, CountsTheResponsesThatPassAFilter) {
  const TallyKey a = ChoiceKey("2", "a)"), b = ChoiceKey("2", "b)");
  const TallyKey box_a = ChoiceKey("3) a)", "on"),
                 box_b = ChoiceKey("3) b)", "on");
  // Each row lists its expected counts without fillers. For "2 is a) or c)", r1, r3 (a) and r4 (c)
  // pass, giving 3. Question 1 is answered by r1 and r3, question 3 by r1 (box a) and r4 (box b),
  // and question 4 only by r4's "quiet", since r1 and r3 posted it empty. "blanks trimmed" shows
  // that " c) " still finds r4.
  const struct {
    const char* name;
    ResponseFilter filter;
    std::int64_t responses;
    std::int64_t answered[4];  // questions 1 to 4
    std::int64_t a, box_a, box_b;
    bool fillers_pass;
  } kCases[] = {
      {"everyone", {}, 4, {2, 4, 3, 2}, 2, 2, 2, true},
      {"2 is a)", Where({{"2", {"a)"}}}), 2, {2, 2, 1, 0}, 2, 1, 0, false},
      {"2 is a) or c)",
       Where({{"2", {"a)", "c)"}}}),
       3,
       {2, 3, 2, 1},
       2,
       1,
       1,
       false},
      {"2 is a) and box a",
       Where({{"2", {"a)"}}, {"3) a)", {"on"}}}),
       1,
       {1, 1, 1, 0},
       1,
       1,
       0,
       false},
      {"blanks trimmed",
       Where({{"2", {" c) "}}}),
       1,
       {0, 1, 1, 1},
       0,
       0,
       1,
       false},
      {"2 is b)", Where({{"2", {"b)"}}}), 1, {0, 1, 1, 1}, 0, 1, 1, true},
      {"an answer nobody gave",
       Where({{"2", {"z)"}}}),
       0,
       {0, 0, 0, 0},
       0,
       0,
       0,
       false},
      {"a field no page has",
       Where({{"9", {"a)"}}}),
       0,
       {0, 0, 0, 0},
       0,
       0,
       0,
       false},
      {"from day 2",
       Where({}, "2026-01-02T00:00:00Z"),
       2,
       {1, 2, 1, 1},
       1,
       0,
       1,
       false},
      {"to day 2, not on it",
       Where({}, "", "2026-01-02T00:00:00Z"),
       2,
       {1, 2, 2, 1},
       1,
       2,
       1,
       true},
      {"day 2 and box b",
       Where({{"3) b)", {"on"}}}, "2026-01-02T00:00:00Z"),
       1,
       {0, 1, 1, 1},
       0,
       0,
       1,
       false},
  };
  for (const bool fillers : {false, true}) {
    if (fillers) AddFillers();
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (fillers ? " among fillers" : ""));
      // Fillers join a result only in the second round and only where their b) answer and early
      // time pass the filter. They add to question 2 alone, the only one they answer.
      const std::int64_t more = fillers && c.fillers_pass ? kFillers : 0;
      const FilteredCounts counts = store_->Count(kPage, c.filter, Questions());
      EXPECT_EQ(counts.responses, c.responses + more);
      for (int question = 0; question < 4; ++question) {
        EXPECT_EQ(Get(counts.answered, std::to_string(question + 1)),
                  c.answered[question] + (question == 1 ? more : 0))
            << "question " << question + 1;
      }
      EXPECT_EQ(Get(counts.tallies, a), c.a);
      EXPECT_EQ(Get(counts.tallies, box_a), c.box_a);
      EXPECT_EQ(Get(counts.tallies, box_b), c.box_b);
      // r2 is the only sample with b), and it passes exactly in the cases where the fillers pass.
      EXPECT_EQ(Get(counts.tallies, b),
                (c.filter.IsEmpty() || c.fillers_pass ? 1 : 0) + more);
      // Each quarter key is a whole multiple of kQuarterHour, and the quarters together hold every
      // counted response.
      std::int64_t in_quarters = 0;
      for (const auto& [quarter, count] : counts.quarter_hours) {
        EXPECT_EQ(quarter % kQuarterHour, 0);
        in_quarters += count;
      }
      EXPECT_EQ(in_quarters, counts.responses);
      EXPECT_EQ(counts.first_at.empty(), counts.responses == 0);
      // The counters and the facts agree.
      const FilteredCounts scanned = Scanned(c.filter);
      EXPECT_EQ(scanned.responses, counts.responses);
      EXPECT_EQ(scanned.tallies, counts.tallies);
      EXPECT_EQ(scanned.answered, counts.answered);
      EXPECT_EQ(scanned.quarter_hours, counts.quarter_hours);
      EXPECT_EQ(scanned.first_at, counts.first_at);
      EXPECT_EQ(scanned.last_at, counts.last_at);
    }
  }
  // After both rounds the fillers are stored. r1 at 00:10 shares their first quarter, giving 1 +
  // kFillers, while r2, r3 and r4 each fall in a quarter of their own.
  const FilteredCounts all = store_->Count(kPage, {}, Questions());
  EXPECT_EQ(all.first_at, kFillerAt);
  EXPECT_EQ(all.last_at, "2026-01-03T12:00:00Z");
  EXPECT_THAT(all.quarter_hours,
              ElementsAre(Pair(1767225600, 1 + kFillers), Pair(1767226500, 1),
                          Pair(1767344400, 1), Pair(1767441600, 1)));
}

// Each cell counts the responses that hold a key and a given answer to question 2. Box a by a) is
// 1 (r1; r3 ticked nothing) and by b) is 1 (r2). Answered 4 by a) is 0 because r1 and r3 posted 4
// empty. With box b required, only r2 (b) and r4 (c) remain.
TEST_P(StoreResultsTest, CrossTabsEachKeyAgainstAField) {
  const auto box = [](const char* name) { return ChoiceKey(name, "on"); };
  const struct {
    ResponseFilter filter;
    TallyKey key;
    const char* value;  // of question 2
    std::int64_t count;
  } kCells[] = {
      {{}, box("3) a)"), "a)", 1},
      {{}, box("3) a)"), "b)", 1},
      {{}, box("3) b)"), "c)", 1},
      {{}, ChoiceKey("2", "a)"), "a)", 2},
      {{}, ChoiceKey("2", "a)"), "b)", 0},
      {{}, AnsweredKey("4"), "b)", 1},
      {{}, AnsweredKey("4"), "a)", 0},
      {{}, GroupKey("3"), "a)", 1},
      {Where({{"3) b)", {"on"}}}), ChoiceKey("2", "c)"), "c)", 1},
      {Where({{"3) b)", {"on"}}}), box("3) a)"), "a)", 0},
      {Where({{"3) b)", {"on"}}}), box("3) a)"), "b)", 1},
  };
  for (const auto& cell : kCells) {
    SCOPED_TRACE(cell.key.field + cell.key.value + " by " + cell.value);
    CountRequest request;
    request.by = "2";
    const auto by = store_->Count(kPage, cell.filter, request).by;
    EXPECT_EQ(Get(by, std::pair(cell.key, std::string(cell.value))),
              cell.count);
  }
}

// A list, newest first, with the filter and search it was asked for; it
// reads the same oldest first and one at a time either way.
TEST_P(StoreResultsTest, ListsPageBothWays) {
  const auto search = [](const char* word, ResponseFilter filter = {}) {
    filter.search = word;
    return filter;
  };
  const struct {
    const char* name;
    ResponseFilter filter;
    std::vector<std::string> newest_first;
  } kCases[] = {
      {"everyone", {}, {"r4", "r3", "r2", "r1"}},
      {"2 is a)", Where({{"2", {"a)"}}}), {"r3", "r1"}},
      {"box b", Where({{"3) b)", {"on"}}}), {"r4", "r2"}},
      {"a text, any case", search("kETTLE"), {"r3", "r1"}},
      {"a name", search("bob"), {"r2"}},
      {"an e-mail", search("ann@x"), {"r1"}},
      {"a long text", search("LOUD"), {"r2"}},
      {"not a radio answer", search("a)"), {}},
      {"search and filter",
       search("kettle", Where({{"2", {"a)"}}}, "", "2026-01-02T00:00:00Z")),
       {"r1"}},
  };
  for (const bool fillers : {false, true}) {
    if (fillers) AddFillers();
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (fillers ? " among fillers" : ""));
      // Among fillers an unfiltered list would be all fillers, so that case runs only in the first
      // round.
      if (fillers && c.filter.IsEmpty() && c.filter.search.empty()) continue;
      const auto rows = store_->ResponsesBefore(kPage, c.filter, kNewest, 10);
      EXPECT_EQ(Ids(rows), c.newest_first);
      const std::vector<std::string> oldest_first(c.newest_first.rbegin(),
                                                  c.newest_first.rend());
      EXPECT_EQ(Ids(store_->ResponsesAfter(kPage, c.filter, 0, 10)),
                oldest_first);
      std::vector<std::string> back, forth;
      // Pages one row at a time, each time passing the last row's seq. The cursor excludes itself,
      // so every response must appear exactly once before an empty page ends the loop.
      for (std::int64_t before = kNewest;;) {
        const auto one = store_->ResponsesBefore(kPage, c.filter, before, 1);
        if (one.empty()) break;
        back.push_back(one[0].id);
        before = one[0].seq;
      }
      for (std::int64_t after = 0;;) {
        const auto one = store_->ResponsesAfter(kPage, c.filter, after, 1);
        if (one.empty()) break;
        forth.push_back(one[0].id);
        after = one[0].seq;
      }
      EXPECT_EQ(back, c.newest_first);
      EXPECT_EQ(forth, oldest_first);
    }
  }
}

// The fillers never answer questions 1 or 4, so they must not reach these lists.
TEST_P(StoreResultsTest, ListsTextAnswersOfTheFilteredResponses) {
  AddFillers();
  // Returns the newest-first list and checks it against the oldest-first one read one at a time.
  // Inserting each new value at the front rebuilds the newest-first order.
  const auto texts = [&](const char* field, ResponseFilter filter,
                         const char* search = "") {
    filter.search = search;
    std::vector<std::string> values;
    for (const auto& text :
         store_->TextsBefore(kPage, field, filter, kNewest, 10)) {
      values.push_back(text.value);
    }
    std::vector<std::string> oldest_first;
    for (std::int64_t after = 0;;) {
      const auto one = store_->TextsAfter(kPage, field, filter, after, 1);
      if (one.empty()) break;
      oldest_first.insert(oldest_first.begin(), one[0].value);
      after = one[0].seq;
    }
    EXPECT_EQ(oldest_first, values) << "oldest first, one at a time";
    return values;
  };
  // r2 posted question 1 empty, so only r3's and r1's texts are listed, newest first.
  EXPECT_THAT(texts("1", {}), ElementsAre("blue KETTLE", "Red kettle"));
  EXPECT_THAT(texts("1", Where({{"2", {"a)"}}})),
              ElementsAre("blue KETTLE", "Red kettle"));
  EXPECT_THAT(texts("1", Where({{"3) a)", {"on"}}})),
              ElementsAre("Red kettle"));
  EXPECT_THAT(texts("1", Where({{"2", {"b)"}}})), IsEmpty());
  EXPECT_THAT(texts("1", {}, "RED"), ElementsAre("Red kettle"));
  // Box b keeps r2 ("Loud") and r4 ("quiet"). The search "qu" leaves only r4's answer.
  EXPECT_THAT(texts("4", Where({{"3) b)", {"on"}}}), "qu"),
              ElementsAre("quiet"));
  EXPECT_THAT(texts("4", Where({}, "2026-01-03T00:00:00Z")),
              ElementsAre("quiet"));
  // Each answer comes with its response's time, filtered or not.
  for (const ResponseFilter& filter :
       {ResponseFilter{}, Where({{"2", {"a)"}}})}) {
    // Both the unfiltered and the filtered path must carry the response's received time with each
    // text.
    std::vector<std::string> times;
    for (const auto& text :
         store_->TextsBefore(kPage, "1", filter, kNewest, 10)) {
      times.push_back(text.received_at);
    }
    EXPECT_THAT(times,
                ElementsAre("2026-01-02T09:00:00Z", "2026-01-01T00:10:00Z"));
    const auto oldest = store_->TextsAfter(kPage, "1", filter, 0, 1);
    ASSERT_EQ(oldest.size(), 1u);
    EXPECT_EQ(oldest[0].received_at, "2026-01-01T00:10:00Z");
  }
}

TEST_P(StoreResultsTest, GivesOneResponseWithItsAddressAndBrowser) {
  // The same kind of post is stored on another page, so lookups must match the page as well as the
  // id.
  store_->Add({{Posted("elsewhere", kFillerAt, kFillerBody, "other.htm")}});
  const auto r2 = store_->Response(kPage, "r2");
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->id, "r2");
  EXPECT_EQ(r2->received_at, "2026-01-01T00:20:00Z");
  EXPECT_EQ(r2->remote, "192.0.2.2");
  EXPECT_EQ(r2->user_agent, "agent of r2");
  EXPECT_EQ(PostedValue(r2->fields, "4"), "Loud");
  EXPECT_FALSE(store_->Response(kPage, "elsewhere"));
  EXPECT_FALSE(store_->Response("other.htm", "r2"));
  EXPECT_FALSE(store_->Response(kPage, "nobody"));
  EXPECT_TRUE(store_->Response("other.htm", "elsewhere"));
}

TEST_P(StoreResultsTest, StreamsTheFilteredResponsesOldestFirst) {
  AddFillers();
  std::vector<std::string> ids;
  // Filter b) passes r2 and every filler. They stream in seq order, so r2 comes first and the last
  // filler last.
  store_->ForEachResponse(kPage, Where({{"2", {"b)"}}}),
                          [&](const StoredResponse& response) {
                            EXPECT_FALSE(response.user_agent.empty());
                            ids.push_back(response.id);
                            return true;
                          });
  ASSERT_EQ(ids.size(), 1u + kFillers);
  EXPECT_EQ(ids.front(), "r2");
  EXPECT_EQ(ids.back(), "f" + std::to_string(kFillers - 1));
  int seen = 0;
  // A callback that returns false stops the stream. It returns false on the third call, so exactly
  // three rows are seen.
  store_->ForEachResponse(kPage, {},
                          [&](const StoredResponse&) { return ++seen < 3; });
  EXPECT_EQ(seen, 3);
  ids.clear();
  ResponseFilter searched = Where({{"2", {"a)"}}});
  searched.search = "no such word";  // counts and downloads ignore it
  store_->ForEachResponse(kPage, searched, [&](const StoredResponse& row) {
    ids.push_back(row.id);
    return true;
  });
  EXPECT_THAT(ids, ElementsAre("r1", "r3"));
}

// A deleted response is gone from every count and list, and its bytes
// from the database; what it added comes off, whichever way it is read.
TEST_P(StoreResultsTest, DeletesResponsesAndWhatTheyCounted) {
  // A copy of r1's body goes to another page. Deleting r1 must leave this copy's stored bytes
  // alone.
  store_->Add({{Posted("elsewhere", kFillerAt, kPosts[0].body, "other.htm")}});
  // How often the e-mail address and a text answer of r1 (and of its copy
  // on the other page) are in the database: rows, or bytes in the files.
  const auto stored = [&]() -> std::pair<int, int> {
    // PostgreSQL counts rows. SQLite counts raw occurrences in the database file and its -wal
    // file, so the deleted text must not linger anywhere in either.
    if (std::string(GetParam()) == "postgres") {
      return {std::stoi(backend_->Query(
                  "SELECT count(*) FROM pollwick_responses WHERE "
                  "position('ann%40x.example' in fields) > 0")),
              std::stoi(backend_->Query("SELECT count(*) FROM pollwick_texts "
                                        "WHERE value = 'Red kettle'"))};
    }
    const std::string path =
        static_cast<testing::SqliteBackend&>(*backend_).path();
    const std::string bytes =
        testing::ReadFile(path) + testing::ReadFile(path + "-wal");
    const auto count = [&](std::string_view word) {
      int found = 0;
      for (std::size_t at = 0; (at = bytes.find(word, at)) != std::string::npos;
           ++at) {
        ++found;
      }
      return found;
    };
    return {count("ann%40x.example"), count("Red kettle")};
  };
  // The other page's copy stays: one row each in PostgreSQL; in the SQLite
  // file its body and fields hold the address, its text row the text.
  const std::pair<int, int> other =
      std::string(GetParam()) == "postgres" ? std::pair(1, 1) : std::pair(2, 1);
  const auto before = stored();
  EXPECT_GT(before.first, other.first);
  EXPECT_GT(before.second, other.second);
  // The list holds an unknown id, the other page's id and r1 twice. Only r1 on this page goes,
  // counted once, and a second call finds nothing left to delete.
  const std::vector<std::string> ids = {"r1", "nobody", "elsewhere", "r1"};
  EXPECT_EQ(store_->Delete(kPage, ids), 1);
  EXPECT_EQ(store_->Delete(kPage, ids), 0);
  // Exactly the other page's copy is left in storage.
  EXPECT_EQ(stored(), other);

  // Without fillers, first_at moves to r2. Choice a) keeps only r3, question 1 only r3's text, and
  // question 3 r2 and r4, while r1's quarter drops to nothing.
  const FilteredCounts counts = store_->Count(kPage, {}, Questions());
  EXPECT_EQ(counts.responses, 3);
  EXPECT_EQ(store_->Summary(kPage).responses, 3);
  EXPECT_EQ(counts.first_at, "2026-01-01T00:20:00Z");
  EXPECT_EQ(Get(counts.tallies, ChoiceKey("2", "a)")), 1);
  EXPECT_EQ(Get(counts.answered, "1"), 1);
  EXPECT_EQ(Get(counts.answered, "3"), 2);
  EXPECT_EQ(Get(counts.quarter_hours, 1767225600), 0);
  const FilteredCounts scanned = Scanned({});
  EXPECT_EQ(scanned.tallies, counts.tallies);
  EXPECT_EQ(scanned.answered, counts.answered);
  EXPECT_EQ(scanned.quarter_hours, counts.quarter_hours);
  // With r1 gone, box a is ticked only by r2.
  EXPECT_EQ(store_->Count(kPage, Where({{"3) a)", {"on"}}}), {}).responses, 1);
  EXPECT_EQ(Ids(store_->ResponsesAfter(kPage, {}, 0, 10)),
            (std::vector<std::string>{"r2", "r3", "r4"}));
  EXPECT_THAT(store_->TextsBefore(kPage, "1", {}, kNewest, 10),
              ElementsAre(::testing::Field(&TextAnswer::value, "blue KETTLE")));
  EXPECT_FALSE(store_->Response(kPage, "r1"));
  EXPECT_EQ(store_->Summary("other.htm").responses, 1);

  // Deleted all, the page has no responses left.
  const std::vector<std::string> rest = {"r2", "r3", "r4"};
  // Deleting the rest empties the page's tallies and times. The page then no longer appears in
  // Pages, which lists only the other page.
  EXPECT_EQ(store_->Delete(kPage, rest), 3);
  EXPECT_THAT(store_->Tallies(kPage), IsEmpty());
  EXPECT_EQ(store_->Count(kPage, {}, Questions()).first_at, "");
  ASSERT_EQ(store_->Pages().size(), 1u);
  EXPECT_EQ(store_->Pages()[0].page, "other.htm");
}

// Among many fillers a rare answer is read through the index of answers,
// which a deleted response leaves too.
TEST_P(StoreResultsTest, ADeletedResponseLeavesTheIndexOfAnswers) {
  // The fillers make a) rare, so this count and list go through the index of answers, where r1
  // must no longer be found.
  AddFillers();
  const std::vector<std::string> r1 = {"r1"};
  ASSERT_EQ(store_->Delete(kPage, r1), 1);
  const ResponseFilter rare = Where({{"2", {"a)"}}});
  EXPECT_EQ(store_->Count(kPage, rare, Questions()).responses, 1);
  EXPECT_EQ(Ids(store_->ResponsesBefore(kPage, rare, kNewest, 10)),
            std::vector<std::string>{"r3"});
  EXPECT_EQ(
      store_->Count(kPage, Where({{"3) a)", {"on"}}}), Questions()).responses,
      1);
}

TEST_P(StoreResultsTest, KeepsThePageForTheNextStart) {
  // Non-ASCII bytes, NUL bytes and CR LF must come back unchanged. The explicit length keeps the
  // NULs, which construction from a C string would cut off.
  const std::string page = std::string("<p>caf\xE9\0", 9) + "\r\n";
  EXPECT_FALSE(store_->KeptPage(kPage));
  store_->KeepPage(kPage, "first");
  // Keeping a page again replaces the earlier text for that page.
  store_->KeepPage(kPage, page);
  store_->KeepPage("other.htm", "other");
  // The store is closed first, so the reopened one reads only what reached the database.
  store_.reset();
  const auto reopened = backend_->Open();
  EXPECT_EQ(reopened->KeptPage(kPage), page);
  EXPECT_EQ(reopened->KeptPage("other.htm"), "other");
  EXPECT_FALSE(reopened->KeptPage("none.htm"));
}

// A database that schema 2 wrote: `pollwick serve` of that version took
// the three posts below, and this is the dump of its file, in place of what
// the test's store made (in PostgreSQL, the same rows in its tables).
constexpr char kSchema2Rows[] = R"(
INSERT INTO schema_version VALUES(2);
INSERT INTO texts VALUES('My Product Survey.htm','1',1,'Red kettle');
INSERT INTO texts VALUES('My Product Survey.htm','1',3,'blue');
INSERT INTO texts VALUES('My Product Survey.htm','4',2,'Loud');
INSERT INTO tallies VALUES('My Product Survey.htm','','*',0,1);
INSERT INTO tallies VALUES('My Product Survey.htm','1','',0,2);
INSERT INTO tallies VALUES('My Product Survey.htm','2','',0,3);
INSERT INTO tallies VALUES('My Product Survey.htm','2','=a)',0,2);
INSERT INTO tallies VALUES('My Product Survey.htm','2','=b)',0,1);
INSERT INTO tallies VALUES('My Product Survey.htm','3) a)','',0,2);
INSERT INTO tallies VALUES('My Product Survey.htm','3) b)','',0,1);
INSERT INTO tallies VALUES('My Product Survey.htm','4','',0,1);
INSERT INTO tallies VALUES('My Product Survey.htm','UserEmail','',0,1);
INSERT INTO tallies VALUES('My Product Survey.htm','UserName','',0,2);
INSERT INTO pages VALUES('My Product Survey.htm',0,3,'2026-12-08T07:34:05Z','2026-12-08T07:34:05Z');
INSERT INTO responses VALUES(1,'01a25492f11c3cd891d1584a5cffd1bb','My Product Survey.htm','2026-12-08T07:34:05Z','127.0.0.1','agent-1','UserName=Ann','UserName=Ann&UserEmail=ann%40x.example&1=Red%20kettle&2=%20a%29&3%29%20a%29=on&4=&00%3A00%3A00%7C01-01-2026=FINISHED');
INSERT INTO responses VALUES(2,'01a25492f150e9c6a5ac64feb0347b99','My Product Survey.htm','2026-12-08T07:34:05Z','127.0.0.1','agent-2','UserName=Bob','UserName=Bob&UserEmail=&1=&2=%20b%29&3%29%20a%29=on&3%29%20b%29=on&4=Loud&00%3A00%3A00%7C01-01-2026=FINISHED');
INSERT INTO responses VALUES(3,'01a25492f16566876cbdbf2b4c579791','My Product Survey.htm','2026-12-08T07:34:05Z','127.0.0.1','agent-3','UserName=','UserName=&UserEmail=&1=blue&2=%20a%29&4=&extra=1&00%3A00%3A00%7C01-01-2026=FINISHED');
)";

// Drops every table the store made and recreates the schema 2 shapes, in which tallies and pages
// rows carry a slot.
constexpr char kSchema2Sqlite[] = R"(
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
CREATE TABLE texts(
  page TEXT NOT NULL, field TEXT NOT NULL, seq INTEGER NOT NULL,
  value TEXT NOT NULL, PRIMARY KEY(page, field, seq)) WITHOUT ROWID;
CREATE TABLE tallies(
  page TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL,
  slot INTEGER NOT NULL, count INTEGER NOT NULL,
  PRIMARY KEY(page, field, value, slot)) WITHOUT ROWID;
CREATE TABLE pages(
  page TEXT NOT NULL, slot INTEGER NOT NULL, responses INTEGER NOT NULL,
  first_at TEXT NOT NULL, last_at TEXT NOT NULL,
  PRIMARY KEY(page, slot)) WITHOUT ROWID;
CREATE INDEX responses_by_page ON responses(page, seq);
)";

constexpr char kSchema2Postgres[] = R"(
DROP TABLE pollwick_responses, pollwick_texts, pollwick_tallies,
  pollwick_pages, pollwick_schema, pollwick_answer_keys, pollwick_fact_blocks,
  pollwick_choices, pollwick_quarters, pollwick_kept_pages,
  pollwick_page_settings, pollwick_recent_posts, pollwick_notify_outbox,
  pollwick_notify_status, pollwick_revisions;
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
  slot integer NOT NULL, count bigint NOT NULL,
  PRIMARY KEY(page, field, value, slot));
CREATE TABLE pollwick_pages(
  page text NOT NULL, slot integer NOT NULL, responses bigint NOT NULL,
  first_at text NOT NULL, last_at text NOT NULL, PRIMARY KEY(page, slot));
)";

// Its counts stay, the keys it did not count are added from its responses,
// and filters, lists and deleting work on its responses as on new ones.
TEST_P(StoreResultsTest, UpgradesADatabaseOfSchema2) {
  // The store is closed before the database beneath it is rewritten.
  store_.reset();
  const bool postgres = std::string(GetParam()) == "postgres";
  std::string rows = kSchema2Rows;
  if (postgres) {
    // Rewrites each INSERT to the prefixed PostgreSQL table, with schema_version becoming
    // pollwick_schema. The inner loop replaces every occurrence.
    for (const char* table :
         {"schema_version", "texts", "tallies", "pages", "responses"}) {
      const std::string from = std::string("INSERT INTO ") + table + " ";
      const std::string to =
          std::string("INSERT INTO pollwick_") +
          (std::string(table) == "schema_version" ? "schema" : table) + " ";
      for (std::size_t at; (at = rows.find(from)) != std::string::npos;) {
        rows.replace(at, from.size(), to);
      }
    }
    // The rows insert seqs 1 to 3 explicitly, which does not advance the bigserial's sequence.
    // Without this, the next added response would be given seq 1 again.
    rows += "SELECT setval('pollwick_responses_seq_seq', 3);";
  }
  backend_->Execute((postgres ? kSchema2Postgres : kSchema2Sqlite) + rows);
  // Opening the store upgrades the old database. The last check confirms it reached the newest
  // schema.
  store_ = backend_->Open();

  const auto tallies = store_->Tallies(kPage);
  // Counts from the old tallies stay: answered 2 is 3, and a) is 2 from the "=a)" row. Question
  // groups, which schema 2 lacked, are counted from the three responses: group 1 is 2, because
  // only the second response posted question 1 empty. Text values and unknown fields are given no
  // choice count.
  const std::pair<TallyKey, std::int64_t> kTallies[] = {
      {OtherFieldsKey(), 1},
      {AnsweredKey("2"), 3},
      {ChoiceKey("2", "a)"), 2},
      {AnsweredKey("3) a)"), 2},
      {ChoiceKey("3) a)", "on"), 2},
      {ChoiceKey("3) b)", "on"), 1},
      {GroupKey("1"), 2},
      {GroupKey("2"), 3},
      {GroupKey("3"), 2},
      {GroupKey("4"), 1},
      {AnsweredKey("UserName"), 2},
      {GroupKey("UserName"), 0},
      {ChoiceKey("1", "blue"), 0},
      {ChoiceKey("extra", "1"), 0},
  };
  for (const auto& [key, count] : kTallies) {
    EXPECT_EQ(Get(tallies, key), count) << key.field << " " << key.value;
  }
  const FilteredCounts all = store_->Count(kPage, {}, Questions());
  EXPECT_EQ(all.responses, 3);
  EXPECT_EQ(all.first_at, "2026-12-08T07:34:05Z");
  EXPECT_EQ(Get(all.answered, "3"), 2);
  // Box a is ticked in the first two responses. Only the first answered question 1, and only the
  // second chose b).
  const FilteredCounts boxed =
      store_->Count(kPage, Where({{"3) a)", {"on"}}}), Questions());
  EXPECT_EQ(boxed.responses, 2);
  EXPECT_EQ(Get(boxed.answered, "1"), 1);
  EXPECT_EQ(Get(boxed.tallies, ChoiceKey("2", "b)")), 1);
  EXPECT_EQ(Get(Scanned({}).answered, "3"), 2);
  ResponseFilter ann;
  ann.search = "ANN@";
  // The case-insensitive search finds the first response through the decoded e-mail address in its
  // fields.
  EXPECT_THAT(Ids(store_->ResponsesBefore(kPage, ann, kNewest, 10)),
              ElementsAre("01a25492f11c3cd891d1584a5cffd1bb"));

  const std::vector<std::string> bob = {"01a25492f150e9c6a5ac64feb0347b99"};
  EXPECT_EQ(store_->Delete(kPage, bob), 1);
  // The new response repeats r2's body (b), both boxes, "Loud"). Box b and b) now come only from
  // it, and question 3 counts the first response and the new one.
  store_->Add({{Posted("new", "2026-12-09T00:00:00Z", kPosts[1].body)}});
  const FilteredCounts now = store_->Count(kPage, {}, Questions());
  EXPECT_EQ(now.responses, 3);
  EXPECT_EQ(now.last_at, "2026-12-09T00:00:00Z");
  EXPECT_EQ(Get(now.tallies, ChoiceKey("3) b)", "on")), 1);
  EXPECT_EQ(Get(now.tallies, ChoiceKey("2", "b)")), 1);
  EXPECT_EQ(Get(now.answered, "3"), 2);
  // Old responses carry no count of other fields (legacy_facts.h).
  auto counted = now.tallies;
  counted.erase(OtherFieldsKey());
  EXPECT_EQ(Scanned({}).tallies, counted);
  // The upgrade must leave the schema table at the version this build writes.
  EXPECT_EQ(
      backend_->Query("SELECT max(version) FROM " + backend_->SchemaTable()),
      std::to_string(backend_->NewestSchema()));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreResultsTest,
                         ::testing::Values("sqlite", "postgres"));

// PostgreSQL's deleter takes away in its own slot: another process's
// counter rows stay as that process wrote them.
TEST(PostgresResultsTest, ADeleterSubtractsInItsOwnSlot) {
  testing::PostgresBackend backend;
  const auto writer = backend.Open();
  const auto deleter = backend.Open();
  writer->Add({{Posted("w1", kFillerAt, kFillerBody),
                Posted("w2", kFillerAt, kFillerBody)}});
  deleter->Add({{Posted("d1", kFillerAt, kFillerBody)}});  // claims slot 1
  const std::vector<std::string> gone = {"w1"};
  EXPECT_EQ(deleter->Delete(kPage, gone), 1);
  // Reads one slot as "responses/count of 2 = b)".
  const auto slot = [&](int slot) {
    return backend.Query("SELECT responses FROM pollwick_pages WHERE slot = " +
                         std::to_string(slot)) +
           "/" +
           backend.Query(
               "SELECT count FROM pollwick_tallies WHERE field = '2' AND "
               "value = '=b)' AND slot = " +
               std::to_string(slot));
  };
  EXPECT_EQ(slot(0), "2/2");
  EXPECT_EQ(slot(1), "0/0");
  // The summary adds the slots together: 2 + 0 leaves w2 and d1.
  EXPECT_EQ(writer->Summary(kPage).responses, 2);
  // Its facts went too: a count over them finds the other two.
  EXPECT_EQ(writer->Count(kPage, Where({{"2", {"b)"}}}), {}).responses, 2);
}

}  // namespace
}  // namespace pollwick

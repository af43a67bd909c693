// One response per page load in both stores: the posts of a load are
// repeats or revisions of its response, in one batch or across writers;
// counts, filters and lists see the latest revision only; deleting takes
// the earlier ones too; and the form secret each store keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"
#include "collector/survey/page_structure.h"
#include "tests/collector/store_backends.h"
#include "tests/support/sample_page.h"

namespace pollwick {

void PrintTo(const FormField& field, std::ostream* out) {
  *out << field.name << "=" << field.value;
}

namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

constexpr AddOutcome kStored = AddOutcome::kStored;
constexpr AddOutcome kRepeated = AddOutcome::kRepeated;
constexpr AddOutcome kClosed = AddOutcome::kClosed;
constexpr AddOutcome kRevised = AddOutcome::kRevised;
constexpr AddOutcome kRefused = AddOutcome::kChangeRefused;

// Three ways to answer the sample page: texts, a choice, check boxes.
constexpr char kA[] = "UserName=Ann&1=Red&2=+a%29&3%29+a%29=on&4=";
constexpr char kB[] = "UserName=Ann&1=Blue&2=+b%29&4=Loud";
constexpr char kC[] = "UserName=Ann&2=+c%29&3%29+b%29=on&4=Soft";
// Enough of these that the answers above are rare, and read through the
// index of answers.
constexpr char kFiller[] = "UserName=F&2=+b%29";
constexpr int kFillers = 200;

const PageStructure& Sample() {
  static const PageStructure page =
      ReadPageStructure(testing::SamplePage("00:00:00|01-01-2026"));
  return page;
}

// A post of page load `load` (none when empty), `second` past 2026.
NewResponse Keyed(const std::string& id, const std::string& page,
                  const std::string& load, const std::string& body,
                  int second = 0) {
  NewResponse response;
  response.id = id;
  response.page = page;
  response.load_id = load;
  char at[32];
  std::snprintf(at, sizeof at, "2026-01-01T%02d:%02d:%02dZ", second / 3600,
                second / 60 % 60, second % 60);
  response.received_at = at;
  response.remote = "192.0.2.1";
  response.user_agent = "agent";
  response.body = body;
  response.fields = DecodePostedForm(body).fields;
  DescribeResponse(Sample(), response);
  return response;
}

const CountRequest& Questions() {
  static const CountRequest request{{{"1", {"1"}},
                                     {"2", {"2"}},
                                     {"3", {"3) a)", "3) b)", "3) c)"}},
                                     {"4", {"4"}}},
                                    ""};
  return request;
}

std::vector<FormFields> Fields(const std::vector<Revision>& revisions) {
  std::vector<FormFields> fields;
  for (const Revision& revision : revisions) fields.push_back(revision.fields);
  return fields;
}

class StoreRevisionTest : public ::testing::TestWithParam<const char*> {
 protected:
  StoreRevisionTest() : backend_(testing::MakeBackend(GetParam())) {
    store_ = backend_->Open();
  }

  // What `page` shows, counted and listed, next to `reference`, which got
  // the latest answers alone.
  void ExpectSameResults(const std::string& page,
                         const std::string& reference) {
    ResponseFilter none, rare, boxed, texts;
    rare.where = {{"2", {"a)", "c)"}}};
    boxed.where = {{"3) b)", {"on"}}};
    texts.search = "o";
    for (const ResponseFilter* filter : {&none, &rare, &boxed, &texts}) {
      const FilteredCounts got = store_->Count(page, *filter, Questions());
      const FilteredCounts want =
          store_->Count(reference, *filter, Questions());
      EXPECT_EQ(got.responses, want.responses) << page;
      EXPECT_EQ(got.first_at, want.first_at) << page;
      EXPECT_EQ(got.last_at, want.last_at) << page;
      EXPECT_EQ(got.tallies, want.tallies) << page;
      EXPECT_EQ(got.answered, want.answered) << page;
      EXPECT_EQ(got.quarter_hours, want.quarter_hours) << page;
      const auto fields = [&](const std::string& name) {
        std::vector<std::pair<FormFields, std::string>> rows;
        for (const StoredResponse& row :
             store_->ResponsesAfter(name, *filter, 0, 1000)) {
          rows.emplace_back(row.fields, row.received_at);
        }
        return rows;
      };
      EXPECT_EQ(fields(page), fields(reference)) << page;
      const auto texts = [&](const std::string& name) {
        std::vector<std::string> values;
        for (const TextAnswer& text :
             store_->TextsAfter(name, "4", *filter, 0, 1000)) {
          values.push_back(text.value);
        }
        return values;
      };
      EXPECT_EQ(texts(page), texts(reference)) << page;
    }
  }

  std::unique_ptr<testing::Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

// The posts of each step come in one batch, at the step's time; a step
// may first switch its page closed.
struct Step {
  const char* page;
  std::vector<std::pair<const char*, const char*>> posts;  // load, body
  std::vector<AddOutcome> outcomes;
  bool close_first = false;
};

// Where each load ends: its response's latest answers and the earlier
// ones, oldest first.
struct Final {
  const char* page;
  const char* load;
  const char* body;
  std::vector<const char*> earlier;
};

TEST_P(StoreRevisionTest, APostOfAStoredLoadIsARepeatOrARevision) {
  PageSettings fixed;
  fixed.allow_changes = false;
  store_->SaveSettings("fixed.htm", fixed);
  PageSettings limited;
  limited.closes_after = 2;
  store_->SaveSettings("limited.htm", limited);
  PageSettings notify;
  notify.notify_url = "http://127.0.0.1:9/hook";
  store_->SaveSettings("notify.htm", notify);
  std::vector<NewResponse> fillers;
  for (const char* page : {"s.htm", "ref-s.htm"}) {
    for (int i = 0; i < kFillers; ++i) {
      fillers.push_back(Keyed(page + std::to_string(i), page, "", kFiller));
    }
  }
  store_->Add(fillers);

  const Step kSteps[] = {
      {"s.htm", {{"L1", kA}}, {kStored}},
      {"s.htm", {{"L1", kA}}, {kRepeated}},
      {"s.htm", {{"L1", kB}}, {kRevised}},
      // Double clicks, with the same answers and with others.
      {"s.htm", {{"L2", kA}, {"L2", kA}}, {kStored, kRepeated}},
      {"s.htm",
       {{"L3", kA}, {"L3", kB}, {"L3", kC}},
       {kStored, kRevised, kRevised}},
      // Revisions among the facts the same batch adds.
      {"s.htm",
       {{"L4", kA}, {"L5", kB}, {"L4", kC}, {"L5", kA}, {"L1", kC}, {"", kC}},
       {kStored, kStored, kRevised, kRevised, kRevised, kStored}},
      {"s.htm", {{"L1", kC}, {"L2", kA}}, {kRepeated, kRepeated}},
      {"fixed.htm", {{"L6", kA}}, {kStored}},
      {"fixed.htm", {{"L6", kB}, {"L6", kA}}, {kRefused, kRepeated}},
      {"shut.htm", {{"L7", kA}}, {kStored}},
      {"shut.htm",
       {{"L7", kB}, {"L7", kA}, {"L8", kA}},
       {kClosed, kRepeated, kClosed},
       true},
      // A change is no response more: the limit leaves room for L10.
      {"limited.htm", {{"L9", kA}}, {kStored}},
      {"limited.htm",
       {{"L9", kB}, {"L10", kA}, {"L9", kC}},
       {kRevised, kStored, kRevised}},
      {"limited.htm", {{"L11", kA}, {"L10", kB}}, {kClosed, kRevised}},
      {"notify.htm", {{"L12", kA}}, {kStored}},
      {"notify.htm", {{"L12", kB}, {"L12", kB}}, {kRevised, kRepeated}},
  };
  int step = 0;
  for (const auto& [page, posts, outcomes, close_first] : kSteps) {
    ++step;
    if (close_first) {
      PageSettings closed = store_->Settings(page);
      closed.open = false;
      store_->SaveSettings(page, closed);
    }
    std::vector<NewResponse> batch;
    for (const auto& [load, body] : posts) {
      batch.push_back(
          Keyed(std::to_string(step) + "." + std::to_string(batch.size()), page,
                load, body, 1000 * step));
    }
    EXPECT_THAT(store_->Add(batch), ElementsAreArray(outcomes))
        << "step " << step;
  }

  const Final kFinals[] = {
      {"s.htm", "L1", kC, {kA, kB}},    {"s.htm", "L2", kA, {}},
      {"s.htm", "L3", kC, {kA, kB}},    {"s.htm", "L4", kC, {kA}},
      {"s.htm", "L5", kA, {kB}},        {"fixed.htm", "L6", kA, {}},
      {"shut.htm", "L7", kA, {}},       {"limited.htm", "L9", kC, {kA, kB}},
      {"limited.htm", "L10", kB, {kA}}, {"notify.htm", "L12", kB, {kA}},
  };
  // The reference pages get the latest answers, in the order of their
  // revisions' seqs, as new responses.
  std::map<std::int64_t, NewResponse> latest;
  for (const auto& [page, load, body, earlier] : kFinals) {
    const std::optional<StoredResponse> stored =
        store_->ResponseOfLoad(page, load);
    ASSERT_TRUE(stored) << load;
    EXPECT_EQ(stored->fields, DecodePostedForm(body).fields) << load;
    EXPECT_EQ(stored->revision, static_cast<std::int64_t>(earlier.size() + 1))
        << load;
    std::vector<FormFields> expected;
    for (const char* before : earlier) {
      expected.push_back(DecodePostedForm(before).fields);
    }
    EXPECT_EQ(Fields(stored->earlier), expected) << load;
    for (std::size_t i = 0; i < stored->earlier.size(); ++i) {
      EXPECT_EQ(stored->earlier[i].revision, static_cast<std::int64_t>(i + 1));
    }
    const std::optional<StoredResponse> by_id =
        store_->Response(page, stored->id);
    ASSERT_TRUE(by_id) << load;
    EXPECT_EQ(by_id->revision, stored->revision);
    EXPECT_EQ(by_id->earlier, stored->earlier);
    EXPECT_FALSE(store_->ResponseOfLoad("other.htm", load));
    NewResponse answer =
        Keyed("ref-" + stored->id, std::string("ref-") + page, "", body);
    answer.received_at = stored->received_at;
    latest.emplace(stored->seq, answer);
  }
  const std::optional<StoredResponse> keyless =
      store_->Response("s.htm", "6.5");
  ASSERT_TRUE(keyless);
  latest.emplace(keyless->seq, Keyed("ref-keyless", "ref-s.htm", "", kC, 6000));
  std::vector<NewResponse> reference;
  for (const auto& [seq, answer] : latest) reference.push_back(answer);
  store_->Add(reference);
  for (const char* page :
       {"s.htm", "fixed.htm", "shut.htm", "limited.htm", "notify.htm"}) {
    ExpectSameResults(page, std::string("ref-") + page);
  }
  // Every list shows each response's revision.
  std::map<std::string, std::int64_t> revisions;
  store_->ForEachResponse("s.htm", {}, [&](const StoredResponse& row) {
    revisions[row.id] = row.revision;
    return true;
  });
  EXPECT_EQ(revisions["1.0"], 3);
  EXPECT_EQ(revisions["5.0"], 3);
  EXPECT_EQ(revisions["4.0"], 1);
  EXPECT_EQ(revisions["6.1"], 2);
  for (const StoredResponse& row :
       store_->ResponsesBefore("s.htm", {}, 1LL << 62, 1000)) {
    EXPECT_EQ(row.revision, revisions[row.id]) << row.id;
  }
  // The first post and each revision are owed to the notify address.
  EXPECT_EQ(store_->Notify("notify.htm").waiting, 2);
}

// Posts of one load from two writers at once end as one response: the
// same answers stored once, other answers as its revisions.
TEST_P(StoreRevisionTest, PostsOfOneLoadThatRaceEndAsOneResponse) {
  const auto other = backend_->Open();
  const struct {
    const char* name;
    const char* before;  // stored first, when set
    const char* racing[2];
    std::vector<AddOutcome> outcomes;
    std::int64_t revision;
  } kCases[] = {
      {"same answers", nullptr, {kA, kA}, {kStored, kRepeated}, 1},
      {"other answers", nullptr, {kA, kB}, {kStored, kRevised}, 2},
      {"two changes", kA, {kB, kC}, {kRevised, kRevised}, 3},
  };
  constexpr int kRounds = 12;
  int loads = 0;
  for (const auto& [name, before, racing, outcomes, revision] : kCases) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string load = name + std::to_string(round);
      if (before) store_->Add({{Keyed(load, "r.htm", load, before)}});
      std::latch start(2);
      AddOutcome got[2];
      std::thread threads[2];
      for (int w = 0; w < 2; ++w) {
        threads[w] = std::thread([&, w] {
          const NewResponse post =
              Keyed(load + "/" + std::to_string(w), "r.htm", load, racing[w]);
          start.arrive_and_wait();
          got[w] = (w == 0 ? *store_ : *other).Add({&post, 1})[0];
        });
      }
      for (std::thread& thread : threads) thread.join();
      ++loads;
      EXPECT_THAT(got, UnorderedElementsAreArray(outcomes)) << load;
      const std::optional<StoredResponse> stored =
          store_->ResponseOfLoad("r.htm", load);
      ASSERT_TRUE(stored) << load;
      EXPECT_EQ(stored->revision, revision) << load;
      EXPECT_EQ(stored->earlier.size(), static_cast<std::size_t>(revision - 1))
          << load;
      // Each answer posted is kept once, the last change's as the latest.
      std::set<std::string> posted = {
          EncodeFields(DecodePostedForm(racing[0]).fields),
          EncodeFields(DecodePostedForm(racing[1]).fields)};
      if (before) posted.insert(EncodeFields(DecodePostedForm(before).fields));
      std::multiset<std::string> kept = {EncodeFields(stored->fields)};
      for (const Revision& earlier : stored->earlier) {
        kept.insert(EncodeFields(earlier.fields));
      }
      EXPECT_THAT(kept, ElementsAreArray(posted)) << load;
      for (int w = 0; w < 2; ++w) {
        if (got[w] == kRevised && got[1 - w] != kRevised) {
          EXPECT_EQ(stored->fields, DecodePostedForm(racing[w]).fields);
        }
      }
      EXPECT_EQ(store_->Summary("r.htm").responses, loads) << load;
    }
  }
}

// Deleting takes the earlier revisions with the response; the load may
// then store anew.
TEST_P(StoreRevisionTest, DeletingTakesTheEarlierRevisions) {
  int posts = 0;
  for (const char* body : {kA, kB, kC}) {
    store_->Add({{Keyed("d" + std::to_string(++posts), "d.htm", "L", body)}});
  }
  store_->Add(
      {{Keyed("other", "e.htm", "M", kA), Keyed("o2", "e.htm", "M", kB)}});
  const std::string id = store_->ResponseOfLoad("d.htm", "L")->id;
  const std::vector<std::string> ids = {id, "other"};
  EXPECT_EQ(store_->Delete("d.htm", ids), 1);
  EXPECT_FALSE(store_->Response("d.htm", id));
  EXPECT_FALSE(store_->ResponseOfLoad("d.htm", "L"));
  EXPECT_EQ(store_->Summary("d.htm").responses, 0);
  EXPECT_THAT(store_->Tallies("d.htm"), ::testing::IsEmpty());
  // The other page's response keeps its revision.
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM " + backend_->TablePrefix() +
                            "revisions"),
            "1");
  EXPECT_EQ(store_->Add({{Keyed("again", "d.htm", "L", kC)}})[0], kStored);
  const std::optional<StoredResponse> again =
      store_->ResponseOfLoad("d.htm", "L");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, "again");
  EXPECT_EQ(again->revision, 1);
  EXPECT_TRUE(again->earlier.empty());
}

// One secret for every process on the database, kept from start to start;
// another database has its own.
TEST_P(StoreRevisionTest, KeepsOneFormSecretForEveryProcess) {
  const std::string secret = store_->FormSecret();
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(backend_->Open()->FormSecret(), secret);
  store_.reset();
  EXPECT_EQ(backend_->Open()->FormSecret(), secret);
  EXPECT_NE(testing::MakeBackend(GetParam())->Open()->FormSecret(), secret);
}

// A database of the schema before keeps its responses as their first
// revision, its settings with the new ones at their defaults, and gets a
// form secret; its pages then take keyed posts.
TEST_P(StoreRevisionTest, UpgradesADatabaseOfTheSchemaBefore) {
  PageSettings settings;
  settings.one_per_browser = true;
  settings.thank_you = "Thanks";
  settings.language = "de";
  settings.allow_changes = false;
  store_->SaveSettings("u.htm", settings);
  store_->Add(
      {{Keyed("old1", "u.htm", "", kA), Keyed("old2", "u.htm", "", kB)}});
  const std::string before = store_->FormSecret();
  store_.reset();
  backend_->Execute(backend_->StepBack());
  store_ = backend_->Open();

  PageSettings kept;
  kept.one_per_browser = true;
  kept.thank_you = "Thanks";
  EXPECT_EQ(store_->Settings("u.htm"), kept);
  const auto rows = store_->ResponsesAfter("u.htm", {}, 0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].revision, 1);
  EXPECT_EQ(rows[1].revision, 1);
  EXPECT_EQ(store_->Response("u.htm", "old1")->revision, 1);
  const std::string p = backend_->TablePrefix();
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM " + p +
                            "responses WHERE load_id IS NULL"),
            "2");
  EXPECT_EQ(store_->FormSecret().size(), 64u);
  EXPECT_NE(store_->FormSecret(), before);
  EXPECT_EQ(
      backend_->Query("SELECT max(version) FROM " + backend_->SchemaTable()),
      std::to_string(backend_->NewestSchema()));

  EXPECT_THAT(store_->Add({{Keyed("n1", "u.htm", "L", kA),
                            Keyed("n2", "u.htm", "L", kC)}}),
              ElementsAreArray({kStored, kRevised}));
  EXPECT_EQ(store_->Summary("u.htm").responses, 3);
  EXPECT_EQ(store_->ResponseOfLoad("u.htm", "L")->revision, 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRevisionTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

// One response per page load in both stores: the posts of a load are
// repeats or revisions of its response, in one batch or across writers;
// results see the latest revision only; deleting takes the earlier ones;
// the form secret comes with the schema.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "collector/store/response_facts.h"
#include "collector/store/tallies.h"
#include "collector/survey/page_structure.h"
#include "tests/collector/store_backends.h"
#include "tests/support/sample_page.h"

namespace pollwick {
namespace {

using ::testing::ElementsAreArray;

constexpr AddOutcome kStored = AddOutcome::kStored;
constexpr AddOutcome kRepeated = AddOutcome::kRepeated;
constexpr AddOutcome kClosed = AddOutcome::kClosed;
constexpr AddOutcome kRevised = AddOutcome::kRevised;
constexpr AddOutcome kRefused = AddOutcome::kChangeRefused;

// Three ways to answer the sample page: texts, a choice, check boxes; and
// enough fillers that those answers are rare, read through the index.
constexpr char kA[] = "UserName=Ann&1=Red&2=+a%29&3%29+a%29=on&4=";
constexpr char kB[] = "UserName=Ann&1=Blue&2=+b%29&4=Loud";
constexpr char kC[] = "UserName=Ann&2=+c%29&3%29+b%29=on&4=Soft";
constexpr char kFiller[] = "UserName=F&2=+b%29";

// The answers of `body` as they are kept.
std::string Kept(const char* body) {
  return EncodeFields(DecodePostedForm(body).fields);
}

// A post of page load `load` (none when empty), `second` past 2026.
NewResponse Keyed(const std::string& id, const std::string& page,
                  const std::string& load, const char* body, int second = 0) {
  static const PageStructure sample =
      ReadPageStructure(testing::SamplePage("00:00:00|01-01-2026"));
  NewResponse response;
  response.id = id;
  response.page = page;
  response.load_id = load;
  response.received_at = IsoFromUnix(1767225600 + second);
  response.body = body;
  response.fields = DecodePostedForm(body).fields;
  DescribeResponse(sample, response);
  return response;
}

class StoreRevisionTest : public ::testing::TestWithParam<const char*> {
 protected:
  StoreRevisionTest() : backend_(testing::MakeBackend(GetParam())) {
    store_ = backend_->Open();
  }

  // Counts (by counters, by the index of answers, by the facts), lists and
  // texts of `page` as those of `reference`, which got the latest answers
  // alone.
  void ExpectSameResults(const std::string& page,
                         const std::string& reference) {
    ResponseFilter none, rare, common;
    rare.where = {{"2", {"a)", "c)"}}};
    common.where = {{"2", {"b)"}}};
    CountRequest request{{{"2", {"2"}}, {"3", {"3) a)", "3) b)"}}}, ""};
    const auto seen = [&](const std::string& name,
                          const ResponseFilter& filter) {
      const FilteredCounts counts = store_->Count(name, filter, request);
      std::vector<std::string> rows;
      for (const StoredResponse& row :
           store_->ResponsesAfter(name, filter, 0, 1000)) {
        rows.push_back(row.received_at + " " + EncodeFields(row.fields));
      }
      for (const TextAnswer& text :
           store_->TextsAfter(name, "4", filter, 0, 1000)) {
        rows.push_back(text.value);
      }
      // No text stays behind, though no read shows it.
      rows.push_back(backend_->Query("SELECT count(*) FROM " +
                                     backend_->TablePrefix() +
                                     "texts WHERE page = '" + name + "'"));
      return std::tuple(counts.responses, counts.first_at, counts.last_at,
                        counts.tallies, counts.answered, counts.quarter_hours,
                        counts.by, rows);
    };
    for (const ResponseFilter* filter : {&none, &rare, &common}) {
      for (const char* by : {"", "2"}) {  // a cross-tab reads the facts
        request.by = by;
        EXPECT_TRUE(seen(page, *filter) == seen(reference, *filter))
            << page << " by '" << by << "'";
      }
    }
  }

  std::unique_ptr<testing::Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

TEST_P(StoreRevisionTest, APostOfAStoredLoadIsARepeatOrARevision) {
  PageSettings fixed, limited, notify;
  fixed.allow_changes = false;
  limited.closes_after = 2;
  notify.notify_url = "http://127.0.0.1:9/hook";
  store_->SaveSettings("fixed.htm", fixed);
  store_->SaveSettings("limited.htm", limited);
  store_->SaveSettings("notify.htm", notify);
  std::vector<NewResponse> fillers;
  for (const std::string page : {"s.htm", "ref-s.htm"}) {
    for (int i = 0; i < 200; ++i) {
      fillers.push_back(Keyed(page + std::to_string(i), page, "", kFiller));
    }
  }
  store_->Add(fillers);

  // Each step's posts come in one batch, at the step's time; a step may
  // first switch its page closed.
  const struct {
    const char* page;
    std::vector<std::pair<const char*, const char*>> posts;  // load, body
    std::vector<AddOutcome> outcomes;
    bool close_first = false;
  } kSteps[] = {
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
      const std::string id =
          std::to_string(step) + "." + std::to_string(batch.size());
      batch.push_back(Keyed(id, page, load, body, 1000 * step));
    }
    EXPECT_THAT(store_->Add(batch), ElementsAreArray(outcomes))
        << "step " << step;
  }

  // Where each load ends: its latest answers and the earlier ones.
  const struct {
    const char* page;
    const char* load;
    std::vector<const char*> answers;  // oldest first
  } kFinals[] = {
      {"s.htm", "L1", {kA, kB, kC}},    {"s.htm", "L2", {kA}},
      {"s.htm", "L3", {kA, kB, kC}},    {"s.htm", "L4", {kA, kC}},
      {"s.htm", "L5", {kB, kA}},        {"fixed.htm", "L6", {kA}},
      {"shut.htm", "L7", {kA}},         {"limited.htm", "L9", {kA, kB, kC}},
      {"limited.htm", "L10", {kA, kB}}, {"notify.htm", "L12", {kA, kB}},
  };
  // The reference pages get the latest answers, in the order of their
  // seqs, as new responses.
  std::map<std::int64_t, NewResponse> latest;
  for (const auto& [page, load, answers] : kFinals) {
    const std::optional<StoredResponse> stored =
        store_->ResponseOfLoad(page, load);
    ASSERT_TRUE(stored) << load;
    std::vector<std::string> got, want;
    for (const Revision& earlier : stored->earlier) {
      got.push_back(std::to_string(earlier.revision) + " " +
                    EncodeFields(earlier.fields));
    }
    got.push_back(std::to_string(stored->revision) + " " +
                  EncodeFields(stored->fields));
    for (const char* body : answers) {
      want.push_back(std::to_string(want.size() + 1) + " " + Kept(body));
    }
    EXPECT_EQ(got, want) << load;
    const std::optional<StoredResponse> by_id =
        store_->Response(page, stored->id);
    ASSERT_TRUE(by_id) << load;
    EXPECT_EQ(std::tie(by_id->revision, by_id->earlier),
              std::tie(stored->revision, stored->earlier));
    EXPECT_FALSE(store_->ResponseOfLoad("other.htm", load));
    NewResponse answer = Keyed("ref-" + stored->id, std::string("ref-") + page,
                               "", answers.back());
    answer.received_at = stored->received_at;
    latest.emplace(stored->seq, answer);
  }
  const std::optional<StoredResponse> keyless =
      store_->Response("s.htm", "6.5");
  ASSERT_TRUE(keyless);
  latest.emplace(keyless->seq, Keyed("ref-6.5", "ref-s.htm", "", kC, 6000));
  std::vector<NewResponse> reference;
  for (const auto& [seq, answer] : latest) reference.push_back(answer);
  store_->Add(reference);
  for (const std::string page :
       {"s.htm", "fixed.htm", "shut.htm", "limited.htm", "notify.htm"}) {
    ExpectSameResults(page, "ref-" + page);
  }
  // Every list shows each response's revision.
  std::map<std::string, std::int64_t> revisions;
  store_->ForEachResponse("s.htm", {}, [&](const StoredResponse& row) {
    revisions[row.id] = row.revision;
    return true;
  });
  EXPECT_EQ(revisions["1.0"], 3);
  EXPECT_EQ(revisions["4.0"], 1);
  EXPECT_EQ(revisions["6.1"], 2);
  for (const StoredResponse& row :
       store_->ResponsesBefore("s.htm", {}, 1LL << 62, 1000)) {
    EXPECT_EQ(row.revision, revisions[row.id]) << row.id;
  }
  // The first post and the revision are owed to the notify address.
  EXPECT_EQ(store_->Notify("notify.htm").waiting, 2);

  // Deleting takes the earlier revisions too, of the page's responses only;
  // the load may then store anew.
  const std::vector<std::string> gone = {"1.0", "15.0"};
  EXPECT_EQ(store_->Delete("s.htm", gone), 1);
  EXPECT_EQ(store_->Delete("ref-s.htm", std::vector<std::string>{"ref-1.0"}),
            1);
  ExpectSameResults("s.htm", "ref-s.htm");
  EXPECT_FALSE(store_->Response("s.htm", "1.0"));
  EXPECT_EQ(store_->ResponseOfLoad("notify.htm", "L12")->earlier.size(), 1u);
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM " + backend_->TablePrefix() +
                            "revisions WHERE id = '1.0'"),
            "0");
  EXPECT_EQ(store_->Add({{Keyed("again", "s.htm", "L1", kA)}})[0], kStored);
  EXPECT_EQ(store_->ResponseOfLoad("s.htm", "L1")->revision, 1);
}

// Posts of one load from two writers at once end as one response: the
// same answers stored once, other answers as its revisions.
TEST_P(StoreRevisionTest, PostsOfOneLoadThatRaceEndAsOneResponse) {
  const auto other = backend_->Open();
  const struct {
    const char* name;
    const char* before;  // stored first, when set
    const char* racing[2];
    std::multiset<AddOutcome> outcomes;
  } kCases[] = {
      {"same answers", nullptr, {kA, kA}, {kStored, kRepeated}},
      {"other answers", nullptr, {kA, kB}, {kStored, kRevised}},
      {"two changes", kA, {kB, kC}, {kRevised, kRevised}},
  };
  int loads = 0;
  for (const auto& [name, before, racing, outcomes] : kCases) {
    for (int round = 0; round < 12; ++round) {
      const std::string load = name + std::to_string(round);
      if (before) store_->Add({{Keyed(load, "r.htm", load, before)}});
      std::latch start(2);
      AddOutcome got[2] = {kClosed, kClosed};
      std::thread threads[2];
      for (int w = 0; w < 2; ++w) {
        threads[w] = std::thread([&, w] {
          const NewResponse post =
              Keyed(load + "/" + std::to_string(w), "r.htm", load, racing[w]);
          start.arrive_and_wait();
          try {
            got[w] = (w == 0 ? *store_ : *other).Add({&post, 1})[0];
          } catch (const StoreError& error) {
            ADD_FAILURE() << load << ": " << error.what();
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      if (HasFailure()) return;
      EXPECT_EQ(std::multiset<AddOutcome>(got, got + 2), outcomes) << load;
      // Each answer posted is kept once.
      const std::optional<StoredResponse> stored =
          store_->ResponseOfLoad("r.htm", load);
      ASSERT_TRUE(stored) << load;
      std::set<std::string> posted = {Kept(racing[0]), Kept(racing[1])};
      if (before) posted.insert(Kept(before));
      std::multiset<std::string> kept = {EncodeFields(stored->fields)};
      for (const Revision& earlier : stored->earlier) {
        kept.insert(EncodeFields(earlier.fields));
      }
      EXPECT_THAT(kept, ElementsAreArray(posted)) << load;
      EXPECT_EQ(stored->revision, static_cast<std::int64_t>(posted.size()));
      EXPECT_EQ(store_->Summary("r.htm").responses, ++loads) << load;
    }
  }
}

// A new database has a form secret for every process on it; one of the
// schema before gets its own, keeps its responses as their first
// revisions and its settings with the new ones at their defaults, and
// then takes keyed posts.
TEST_P(StoreRevisionTest, MakesTheFormSecretWithTheSchema) {
  const std::string secret = store_->FormSecret();
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(backend_->Open()->FormSecret(), secret);
  EXPECT_NE(testing::MakeBackend(GetParam())->Open()->FormSecret(), secret);

  PageSettings settings;
  settings.thank_you = "Thanks";
  settings.language = "de";
  settings.allow_changes = false;
  store_->SaveSettings("u.htm", settings);
  store_->Add(
      {{Keyed("old1", "u.htm", "", kA), Keyed("old2", "u.htm", "", kB)}});
  store_.reset();
  backend_->Execute(backend_->StepBack());
  store_ = backend_->Open();
  EXPECT_EQ(store_->FormSecret().size(), 64u);
  EXPECT_NE(store_->FormSecret(), secret);
  EXPECT_EQ(backend_->Open()->FormSecret(), store_->FormSecret());
  PageSettings kept;
  kept.thank_you = "Thanks";
  EXPECT_EQ(store_->Settings("u.htm"), kept);
  for (const StoredResponse& row : store_->ResponsesAfter("u.htm", {}, 0, 9)) {
    EXPECT_EQ(row.revision, 1) << row.id;
  }
  EXPECT_EQ(backend_->Query("SELECT count(*) FROM " + backend_->TablePrefix() +
                            "responses WHERE load_id IS NULL"),
            "2");
  EXPECT_EQ(
      backend_->Query("SELECT max(version) FROM " + backend_->SchemaTable()),
      std::to_string(backend_->NewestSchema()));
  EXPECT_THAT(store_->Add({{Keyed("n1", "u.htm", "L", kA),
                            Keyed("n2", "u.htm", "L", kC)}}),
              ElementsAreArray({kStored, kRevised}));
  EXPECT_EQ(store_->Summary("u.htm").responses, 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRevisionTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

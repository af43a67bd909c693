// One response per page load in both stores: the posts of a load are
// repeats or revisions of its response, in one batch or across writers;
// results see the latest revision only; deleting takes the earlier ones;
// the form secret comes with the schema.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <memory>
#include <optional>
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
using ::testing::MatchesRegex;
using enum AddOutcome;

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

  // The number of rows of `table` where `where` holds, read as SQL.
  std::string Rows(const std::string& table, const std::string& where) {
    return backend_->Query("SELECT count(*) FROM " + backend_->TablePrefix() +
                           table + " WHERE " + where);
  }

  // Counts (by counters, by the index of answers, by the facts), lists and
  // texts of `page` as those of `reference`, which got the latest answers
  // alone; no text stays behind, though no read shows it.
  void ExpectSameResults(const std::string& page,
                         const std::string& reference) {
    CountRequest request{{{"2", {"2"}}, {"3", {"3) a)", "3) b)"}}}, ""};
    const auto seen = [&](const std::string& name, const ResponseFilter& in) {
      const FilteredCounts counts = store_->Count(name, in, request);
      std::vector<std::string> rows = {Rows("texts", "page = '" + name + "'")};
      for (const StoredResponse& row :
           store_->ResponsesAfter(name, in, 0, 999)) {
        rows.push_back(row.received_at + " " + EncodeFields(row.fields));
      }
      for (const TextAnswer& text : store_->TextsAfter(name, "4", in, 0, 999)) {
        rows.push_back(text.value);
      }
      return std::tuple(counts.responses, counts.first_at, counts.last_at,
                        counts.tallies, counts.answered, counts.quarter_hours,
                        counts.by, rows);
    };
    for (const auto& answers :
         {std::set<std::string>{}, {"a)", "c)"}, {"b)"}}) {
      ResponseFilter filter;  // none, rare answers, common ones
      if (!answers.empty()) filter.where = {{"2", answers}};
      for (const char* by : {"", "2"}) {  // a cross-tab reads the facts
        request.by = by;
        EXPECT_TRUE(seen(page, filter) == seen(reference, filter))
            << page << " by '" << by << "'";
      }
    }
  }

  std::unique_ptr<testing::Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

TEST_P(StoreRevisionTest, APostOfAStoredLoadIsARepeatOrARevision) {
  std::vector<NewResponse> fillers;
  for (int i = 0; i < 400; ++i) {
    const std::string page = i % 2 ? "s.htm" : "ref-s.htm";
    fillers.push_back(Keyed(page + std::to_string(i), page, "", kFiller));
  }
  store_->Add(fillers);

  PageSettings fixed, shut, limited, notify;
  fixed.allow_changes = false;
  shut.open = false;
  limited.closes_after = 2;
  notify.notify_url = "http://127.0.0.1:9/hook";
  // Each step's posts come in one batch, at the step's time, after the
  // settings it saves for its page; post i of step s has id 10s+i. "B3": kB
  // from page load 3; "C": kC from no load.
  const struct {
    const char* page;
    std::vector<std::string> posts;
    std::vector<AddOutcome> outcomes;
    const PageSettings* settings = nullptr;
  } kSteps[] = {
      {"s.htm", {"A1"}, {kStored}},
      {"s.htm", {"B1"}, {kRevised}},
      // Double clicks, with the same answers and with others.
      {"s.htm", {"A2", "A2"}, {kStored, kRepeated}},
      {"s.htm", {"A3", "B3", "C3"}, {kStored, kRevised, kRevised}},
      // Revisions among the facts the same batch adds.
      {"s.htm",
       {"A4", "B5", "C4", "A5", "C1", "C"},
       {kStored, kStored, kRevised, kRevised, kRevised, kStored}},
      {"s.htm", {"C1", "A2"}, {kRepeated, kRepeated}},
      {"fixed.htm", {"A6"}, {kStored}, &fixed},
      {"fixed.htm", {"B6", "A6"}, {kChangeRefused, kRepeated}},
      {"shut.htm", {"A7"}, {kStored}},
      {"shut.htm", {"B7", "A7"}, {kClosed, kRepeated}, &shut},
      // A change is no response more: the limit leaves room for load 10.
      {"limited.htm", {"A9"}, {kStored}, &limited},
      {"limited.htm", {"B9", "A10", "C9"}, {kRevised, kStored, kRevised}},
      {"limited.htm", {"A11", "B10"}, {kClosed, kRevised}},
      {"notify.htm", {"A12"}, {kStored}, &notify},
      {"notify.htm", {"B12", "B12"}, {kRevised, kRepeated}},
  };
  // The posts that each page load's response holds, oldest first.
  std::map<std::pair<std::string, std::string>, std::vector<NewResponse>> held;
  for (int step = 0; const auto& [page, posts, outcomes, settings] : kSteps) {
    ++step;
    if (settings) store_->SaveSettings(page, *settings);
    std::vector<NewResponse> batch;
    for (const std::string& post : posts) {
      const char* body = post[0] == 'A' ? kA : post[0] == 'B' ? kB : kC;
      batch.push_back(Keyed(std::to_string(10 * step + batch.size()), page,
                            post.substr(1), body, 1000 * step));
      const AddOutcome outcome = outcomes[batch.size() - 1];
      if (outcome == kStored || outcome == kRevised) {
        held[{page, batch.back().load_id}].push_back(batch.back());
      }
    }
    EXPECT_THAT(store_->Add(batch), ElementsAreArray(outcomes)) << step;
  }

  // Each response holds its posts as revisions 1, 2, ..., and the lists
  // show its latest. The reference pages get the latest posts anew, in the
  // order of the responses' seqs.
  std::map<std::int64_t, NewResponse> reference;
  for (const auto& [at, posts] : held) {
    const auto& [page, load] = at;
    const std::optional<StoredResponse> stored =
        load.empty() ? store_->Response(page, "55")
                     : store_->ResponseOfLoad(page, load);
    ASSERT_TRUE(stored) << load;
    std::vector<Revision> got = stored->earlier, want;
    got.push_back({stored->revision, stored->received_at, stored->fields});
    for (const NewResponse& post : posts) {
      want.push_back({std::ssize(want) + 1, post.received_at, post.fields});
    }
    EXPECT_TRUE(got == want) << load;
    std::set<std::int64_t> listed;
    const auto list = [&](const StoredResponse& row) {
      if (row.id == stored->id) listed.insert(row.revision);
      return true;
    };
    std::ranges::for_each(store_->ResponsesBefore(page, {}, 1LL << 62, 999),
                          list);
    store_->ForEachResponse(page, {}, list);
    EXPECT_EQ(listed, std::set{stored->revision}) << load;
    NewResponse& latest = reference[stored->seq] = posts.back();
    latest.id = "ref" + stored->id;
    latest.page = "ref-" + page;
    latest.load_id.clear();
  }
  for (const auto& [seq, latest] : reference) store_->Add({&latest, 1});
  for (const std::string page :
       {"s.htm", "fixed.htm", "shut.htm", "limited.htm", "notify.htm"}) {
    ExpectSameResults(page, "ref-" + page);
  }
  // The first post and the revision are owed to the notify address.
  EXPECT_EQ(store_->Notify("notify.htm").waiting, 2);

  // Deleting takes the earlier revisions too, of the page's responses only;
  // the load may then store anew.
  const std::vector<std::string> gone = {"10", "140", "ref10"};
  EXPECT_EQ(store_->Delete("s.htm", gone), 1);
  EXPECT_EQ(store_->Delete("ref-s.htm", gone), 1);
  ExpectSameResults("s.htm", "ref-s.htm");
  EXPECT_EQ(Rows("revisions", "id = '10'"), "0");
  EXPECT_EQ(store_->ResponseOfLoad("notify.htm", "12")->earlier.size(), 1u);
  EXPECT_EQ(store_->Add({{Keyed("again", "s.htm", "1", kA)}})[0], kStored);
  EXPECT_EQ(store_->ResponseOfLoad("s.htm", "1")->revision, 1);
}

// Posts of one load from two writers at once end as one response: the
// same answers stored once, other answers as its revisions.
TEST_P(StoreRevisionTest, PostsOfOneLoadThatRaceEndAsOneResponse) {
  const std::unique_ptr<ResponseStore> other = backend_->Open();
  const struct {
    const char* before;  // stored first, when set
    const char* racing[2];
    std::multiset<AddOutcome> outcomes;
  } kCases[] = {
      {nullptr, {kA, kA}, {kStored, kRepeated}},
      {nullptr, {kA, kB}, {kStored, kRevised}},
      {kA, {kB, kC}, {kRevised, kRevised}},
  };
  for (int load = 0; load < 36; ++load) {
    const auto& [before, racing, outcomes] = kCases[load % 3];
    const std::string id = std::to_string(load);
    if (before) store_->Add({{Keyed(id, "r.htm", id, before)}});
    std::latch start(2);
    AddOutcome got[2] = {};
    const auto race = [&](int w) {
      const NewResponse post =
          Keyed(id + char('a' + w), "r.htm", id, racing[w]);
      start.arrive_and_wait();
      try {
        got[w] = (w == 0 ? store_ : other)->Add({&post, 1})[0];
      } catch (const StoreError& error) {
        ADD_FAILURE() << id << ": " << error.what();
      }
    };
    { std::jthread first(race, 0), second(race, 1); }
    if (HasFailure()) return;
    EXPECT_EQ(std::multiset<AddOutcome>(got, got + 2), outcomes) << id;
    // Each answer posted is kept once.
    const auto stored = store_->ResponseOfLoad("r.htm", id);
    ASSERT_TRUE(stored) << id;
    std::set<std::string> posted = {Kept(racing[0]), Kept(racing[1])};
    if (before) posted.insert(Kept(before));
    std::multiset<std::string> kept = {EncodeFields(stored->fields)};
    for (const Revision& earlier : stored->earlier) {
      kept.insert(EncodeFields(earlier.fields));
    }
    EXPECT_THAT(kept, ElementsAreArray(posted)) << id;
    EXPECT_EQ(stored->revision, std::ssize(posted)) << id;
    EXPECT_EQ(store_->Summary("r.htm").responses, load + 1) << id;
  }
}

// A new database has a form secret for every process on it; one of the
// schema before gets its own, keeps its responses as their first
// revisions and its settings with the new ones at their defaults, and
// then takes keyed posts.
// An id is stored once, whatever load it comes with again: in one batch,
// or in a later one.
TEST_P(StoreRevisionTest, AnIdStoredUnderOneLoadIsARepeatUnderAnother) {
  const std::vector<NewResponse> batch = {
      Keyed("01", "p.htm", std::string(32, 'a'), kA),
      Keyed("01", "p.htm", std::string(32, 'b'), kB)};
  EXPECT_THAT(store_->Add(batch), ElementsAreArray({kStored, kRepeated}));
  EXPECT_THAT(store_->Add({&batch[1], 1}), ElementsAreArray({kRepeated}));
  EXPECT_EQ(store_->Summary("p.htm").responses, 1);
}

TEST_P(StoreRevisionTest, MakesTheFormSecretWithTheSchema) {
  const std::string secret = store_->FormSecret();
  EXPECT_THAT(secret, MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(backend_->Open()->FormSecret(), secret);
  EXPECT_NE(testing::MakeBackend(GetParam())->Open()->FormSecret(), secret);

  PageSettings settings, kept;
  settings.thank_you = kept.thank_you = "Thanks";
  settings.language = "de";
  settings.allow_changes = false;
  store_->SaveSettings("u.htm", settings);
  store_->Add({{Keyed("1", "u.htm", "", kA), Keyed("2", "u.htm", "", kB)}});
  store_.reset();
  backend_->Execute(backend_->StepBack());
  store_ = backend_->Open();
  EXPECT_EQ(backend_->Open()->FormSecret(), store_->FormSecret());
  EXPECT_EQ(store_->Settings("u.htm"), kept);
  EXPECT_EQ(Rows("responses", "revision = 1 AND load_id IS NULL"), "2");
  EXPECT_THAT(store_->Add({{Keyed("3", "u.htm", "L", kA),
                            Keyed("4", "u.htm", "L", kC)}}),
              ElementsAreArray({kStored, kRevised}));
  EXPECT_EQ(store_->Summary("u.htm").responses, 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRevisionTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

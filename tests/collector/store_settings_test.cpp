// A page's settings in both stores, and what Add does with them: closing
// rules that hold across writers, and repeated posts stored once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/collector/store_backends.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr AddOutcome kStored = AddOutcome::kStored;
constexpr AddOutcome kRepeated = AddOutcome::kRepeated;
constexpr AddOutcome kClosed = AddOutcome::kClosed;

// A response to `page` at `second` past 2026-01-01T00:00:00Z.
NewResponse Posted(const std::string& id, const std::string& page,
                   int second = 0, const std::string& fingerprint = "") {
  NewResponse response;
  response.id = id;
  response.page = page;
  char at[32];
  std::snprintf(at, sizeof at, "2026-01-01T%02d:%02d:%02dZ", second / 3600,
                second / 60 % 60, second % 60);
  response.received_at = at;
  response.body = "UserName=" + id;
  response.fingerprint = fingerprint;
  response.fields = {{"UserName", id}};
  response.tallies = {{{"UserName", ""}, 1}};
  return response;
}

class StoreSettingsTest : public ::testing::TestWithParam<const char*> {
 protected:
  StoreSettingsTest() : backend_(testing::MakeBackend(GetParam())) {
    store_ = backend_->Open();
  }

  std::vector<AddOutcome> Add(std::vector<NewResponse> batch) {
    return store_->Add(batch);
  }
  std::int64_t Count(const std::string& page) {
    return store_->Summary(page).responses;
  }

  std::unique_ptr<testing::Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

TEST_P(StoreSettingsTest, KeepsEachPagesSettingsForEveryProcess) {
  EXPECT_EQ(store_->Settings("a.htm"), PageSettings());
  PageSettings settings;
  settings.open = false;
  settings.closes_at = "2026-12-31T23:59";
  settings.closes_after = 5;
  settings.one_per_browser = true;
  settings.thank_you = "Danke, \xC3\xBC \"quoted\"\nnext line";
  settings.notify_url = "https://example.test/hook?a=1";
  settings.notify_secret = "first-secret";
  store_->SaveSettings("a.htm", settings);
  const auto other = backend_->Open();
  EXPECT_EQ(other->Settings("a.htm"), settings);
  EXPECT_EQ(other->Settings("b.htm"), PageSettings());

  // Nulls come back as nulls; the secret, once set, stays.
  PageSettings cleared;
  cleared.notify_secret = "second-secret";
  other->SaveSettings("a.htm", cleared);
  cleared.notify_secret = "first-secret";
  EXPECT_EQ(store_->Settings("a.htm"), cleared);

  // What respondents get, each away from its default and back.
  const auto changed = [](auto change) {
    PageSettings settings;
    change(settings);
    return settings;
  };
  const PageSettings kRespondents[] = {
      changed([](PageSettings& s) { s.language = "de"; }),
      changed([](PageSettings& s) { s.as_written = true; }),
      changed([](PageSettings& s) { s.allow_changes = false; }),
      changed([](PageSettings& s) { s.kiosk = true; }),
      changed([](PageSettings& s) { s.change_minutes = 1440; }),
      changed([](PageSettings& s) {
        s.required = {"1", "3", "\"x\"\\"};
      }),
      changed([](PageSettings& s) { s.required = {"12"}; }),
      PageSettings(),
  };
  for (const PageSettings& settings : kRespondents) {
    store_->SaveSettings("r.htm", settings);
    EXPECT_EQ(other->Settings("r.htm"), settings) << SettingsJson(settings, {});
  }
}

TEST_P(StoreSettingsTest, AClosedPageStoresNothingUntilItOpens) {
  PageSettings closed;
  closed.open = false;
  store_->SaveSettings("a.htm", closed);
  EXPECT_THAT(Add({Posted("1", "a.htm"), Posted("2", "b.htm")}),
              ElementsAre(kClosed, kStored));
  EXPECT_EQ(Count("a.htm"), 0);
  store_->SaveSettings("a.htm", PageSettings());
  EXPECT_THAT(Add({Posted("1", "a.htm")}), ElementsAre(kStored));
  EXPECT_EQ(Count("a.htm"), 1);
}

TEST_P(StoreSettingsTest, APageWithALimitTakesNoResponseMore) {
  Add({Posted("old", "a.htm")});
  PageSettings limited;
  limited.closes_after = 4;
  store_->SaveSettings("a.htm", limited);
  // The first three of the batch fill the page; the other page is free.
  EXPECT_THAT(
      Add({Posted("1", "a.htm"), Posted("2", "b.htm"), Posted("3", "a.htm"),
           Posted("1", "a.htm"), Posted("4", "a.htm"), Posted("5", "a.htm")}),
      ElementsAre(kStored, kStored, kStored, kRepeated, kStored, kClosed));
  EXPECT_THAT(Add({Posted("6", "a.htm")}), ElementsAre(kClosed));
  EXPECT_EQ(Count("a.htm"), 4);
  EXPECT_EQ(Count("b.htm"), 1);
  // Deleting makes room again.
  EXPECT_EQ(store_->Delete("a.htm", std::vector<std::string>{"old"}), 1);
  EXPECT_THAT(Add({Posted("7", "a.htm"), Posted("8", "a.htm")}),
              ElementsAre(kStored, kClosed));
}

// Writers on one database, each posting one response a transaction to a
// page that closes after 7: exactly 7 are stored.
TEST_P(StoreSettingsTest, ALimitHoldsAcrossWriters) {
  PageSettings limited;
  limited.closes_after = 7;
  store_->SaveSettings("a.htm", limited);
  std::vector<std::unique_ptr<ResponseStore>> writers;
  for (int i = 0; i < 4; ++i) writers.push_back(backend_->Open());
  std::atomic<int> stored = 0;
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 6; ++i) {
        const std::string id = std::to_string(w) + "-" + std::to_string(i);
        const auto outcomes = writers[w]->Add(std::vector<NewResponse>{
            Posted(id, "a.htm"), Posted(id + "b", "b.htm")});
        if (outcomes[0] == kStored) ++stored;
        EXPECT_EQ(outcomes[1], kStored);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stored, 7);
  EXPECT_EQ(Count("a.htm"), 7);
  EXPECT_EQ(Count("b.htm"), 24);
}

// The same fingerprint within the window is stored once, in one batch or
// in several, by one writer or by another, before a restart or after, and
// anew once the window has passed; one whose first post was refused is
// refused with it.
TEST_P(StoreSettingsTest, ARepeatedPostIsStoredOnce) {
  // Writers: 0 the first store, 1 another opened before any post, 2 the
  // first one opened anew, as after a restart.
  std::unique_ptr<ResponseStore> other = backend_->Open();
  constexpr int kW = 30;  // a double click on the written page
  const struct {
    int writer;
    std::vector<NewResponse> batch;
    std::vector<AddOutcome> outcomes;
  } kSteps[] = {
      {0,
       {Posted("1", "a.htm", 0, "f1"), Posted("2", "a.htm", 1, "f1"),
        Posted("3", "a.htm", 1, "f2"), Posted("4", "a.htm", 1, "")},
       {kStored, kRepeated, kStored, kStored}},
      {0,
       {Posted("5", "a.htm", kW, "f1"), Posted("6", "a.htm", 2, "")},
       {kRepeated, kStored}},
      {0,
       {Posted("7", "a.htm", kW + 1, "f1"), Posted("8", "a.htm", kW + 2, "f1")},
       {kStored, kRepeated}},
      {0, {Posted("9", "a.htm", 2 * kW, "f1")}, {kRepeated}},
      {1, {Posted("10", "a.htm", 2 * kW + 1, "f1")}, {kRepeated}},
      {1, {Posted("11", "a.htm", 2 * kW + 1, "f3")}, {kStored}},
      {0, {Posted("12", "a.htm", 2 * kW + 2, "f3")}, {kRepeated}},
      {2,
       {Posted("13", "a.htm", 2 * kW + 3, "f3"),
        Posted("14", "a.htm", 2 * kW + 3, "f2")},
       {kRepeated, kStored}},
      // The sweep empties the table before this post is logged.
      {2, {Posted("15", "a.htm", 5000, "f4")}, {kStored}},
      {1, {Posted("16", "a.htm", 5001, "f4")}, {kRepeated}},
  };
  for (const auto& [writer, batch, outcomes] : kSteps) {
    if (writer == 2) {
      store_.reset();
      store_ = backend_->Open();
    }
    ResponseStore& store = writer == 1 ? *other : *store_;
    EXPECT_THAT(store.Add(batch), ElementsAreArray(outcomes))
        << "the step of " << batch[0].id;
  }
  EXPECT_EQ(Count("a.htm"), 8);
  // Asked without storing: f4 was stored at 5000 by another writer.
  constexpr std::int64_t k5000 = 1767225600 + 5000;
  EXPECT_TRUE(store_->StoredRecently("f4", k5000 + kW));
  EXPECT_FALSE(store_->StoredRecently("f4", k5000 + kW + 1));
  EXPECT_FALSE(store_->StoredRecently("f5", k5000));

  PageSettings closed;
  closed.open = false;
  store_->SaveSettings("b.htm", closed);
  EXPECT_THAT(
      Add({Posted("10", "b.htm", 0, "g"), Posted("11", "b.htm", 0, "g")}),
      ElementsAre(kClosed, kClosed));
  store_->SaveSettings("b.htm", PageSettings());
  EXPECT_THAT(Add({Posted("12", "b.htm", 1, "g")}), ElementsAre(kStored));
}

// A database of schema 3 gets the settings' tables and keeps its responses.
TEST_P(StoreSettingsTest, UpgradesADatabaseOfSchema3) {
  Add({Posted("1", "a.htm")});
  store_.reset();
  const std::string p = backend_->TablePrefix();
  backend_->Execute(backend_->StepBack());
  backend_->Execute("DROP TABLE " + p + "page_settings; DROP TABLE " + p +
                    "recent_posts; DROP TABLE " + p +
                    "notify_outbox; DROP TABLE " + p +
                    "notify_status; UPDATE " + p + "schema" +
                    (p.empty() ? "_version" : "") + " SET version = 3");
  store_ = backend_->Open();
  EXPECT_EQ(Count("a.htm"), 1);
  PageSettings limited;
  limited.closes_after = 2;
  store_->SaveSettings("a.htm", limited);
  EXPECT_THAT(Add({Posted("2", "a.htm"), Posted("3", "a.htm")}),
              ElementsAre(kStored, kClosed));
  EXPECT_EQ(
      backend_->Query("SELECT max(version) FROM " + backend_->SchemaTable()),
      std::to_string(backend_->NewestSchema()));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreSettingsTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

// The notify outbox of both stores: rows come with their responses only,
// a taken row is no other taker's until its lease ends, and each end of a
// delivery does what it says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/collector/store_backends.h"

namespace pollwick {
namespace {

using std::chrono::milliseconds;
using Kind = DeliveryEnd::Kind;

constexpr milliseconds kLease{60'000};

NewResponse Posted(const std::string& id, const std::string& page,
                   const std::string& fingerprint = "") {
  NewResponse response;
  response.id = id;
  response.page = page;
  response.received_at = "2026-01-01T00:00:00Z";
  response.body = "UserName=" + id;
  response.fingerprint = fingerprint;
  response.fields = {{"UserName", id}};
  return response;
}

std::vector<std::string> Ids(const std::vector<Delivery>& deliveries) {
  std::vector<std::string> ids;
  for (const Delivery& delivery : deliveries) {
    ids.push_back(delivery.response_id);
  }
  return ids;
}

class NotifyStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  NotifyStoreTest() : backend_(testing::MakeBackend(GetParam())) {
    store_ = backend_->Open();
    PageSettings notify;
    notify.notify_url = "http://127.0.0.1:9/hook";
    notify.notify_secret = "s";
    store_->SaveSettings("n.htm", notify);
    PageSettings closed = notify;
    closed.open = false;
    store_->SaveSettings("closed.htm", closed);
    PageSettings plain;
    plain.thank_you = "Thanks!";
    store_->SaveSettings("plain.htm", plain);
  }

  std::unique_ptr<testing::Backend> backend_;
  std::unique_ptr<ResponseStore> store_;
};

// Only responses stored of a page with a notify address are owed, each
// once: not those of other pages, nor refused or repeated ones.
TEST_P(NotifyStoreTest, OwesEachStoredResponseOfANotifyingPage) {
  store_->Add(std::vector<NewResponse>{
      Posted("1", "n.htm", "f"), Posted("2", "quiet.htm"),
      Posted("3", "closed.htm"), Posted("4", "n.htm", "f"),
      Posted("1", "n.htm"), Posted("6", "plain.htm")});
  store_->Add(std::vector<NewResponse>{Posted("5", "n.htm")});
  EXPECT_EQ(store_->Notify("n.htm").waiting, 2);
  EXPECT_EQ(store_->Notify("quiet.htm").waiting, 0);
  EXPECT_EQ(store_->Notify("closed.htm").waiting, 0);
  EXPECT_EQ(store_->Notify("plain.htm").waiting, 0);
  EXPECT_EQ(store_->Notify("n.htm").last_status, std::nullopt);
  const std::vector<Delivery> taken = store_->TakeDue(kLease, 10);
  EXPECT_THAT(Ids(taken), ::testing::ElementsAre("1", "5"));
  EXPECT_EQ(taken[0].page, "n.htm");
  EXPECT_EQ(taken[0].attempts, 0);
  EXPECT_LT(taken[0].age, milliseconds(60'000));
}

// A row taken is no other taker's, in this process or another, until its
// lease ends; then it is due again.
TEST_P(NotifyStoreTest, LeasesEachRowToOneTaker) {
  std::vector<NewResponse> batch;
  for (int i = 0; i < 40; ++i)
    batch.push_back(Posted(std::to_string(i), "n.htm"));
  store_->Add(batch);
  const auto other = backend_->Open();
  std::vector<std::string> first, second;
  std::thread racing([&] {
    for (int i = 0; i < 10; ++i) {
      for (const auto& id : Ids(other->TakeDue(kLease, 3)))
        second.push_back(id);
    }
  });
  for (int i = 0; i < 10; ++i) {
    for (const auto& id : Ids(store_->TakeDue(kLease, 3))) first.push_back(id);
  }
  racing.join();
  std::set<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  EXPECT_EQ(all.size(), first.size() + second.size());
  EXPECT_EQ(all.size(), 40u);
  EXPECT_TRUE(store_->TakeDue(kLease, 3).empty());

  // A short lease ends; the row is taken again, and the first taker's end
  // no longer changes it.
  store_->Add(std::vector<NewResponse>{Posted("late", "n.htm")});
  const std::vector<Delivery> lapsed = store_->TakeDue(milliseconds(1), 1);
  ASSERT_THAT(Ids(lapsed), ::testing::ElementsAre("late"));
  std::this_thread::sleep_for(milliseconds(20));
  const std::vector<Delivery> again = other->TakeDue(kLease, 1);
  ASSERT_THAT(Ids(again), ::testing::ElementsAre("late"));
  store_->Finish(lapsed[0], {Kind::kDone, {}, "stale"});
  EXPECT_EQ(store_->Notify("n.htm").waiting, 41);
  EXPECT_EQ(store_->Notify("n.htm").last_status, std::nullopt);
}

// Each end: done leaves with its status, a retry waits its pause with one
// attempt more, a release is due at once with its attempts and status as
// they were.
TEST_P(NotifyStoreTest, EndsADeliveryAsTold) {
  store_->Add(
      std::vector<NewResponse>{Posted("1", "n.htm"), Posted("2", "n.htm")});
  std::vector<Delivery> taken = store_->TakeDue(kLease, 2);
  ASSERT_EQ(taken.size(), 2u);
  store_->Finish(taken[0], {Kind::kRetry, milliseconds(2000), "503, again"});
  store_->Finish(taken[1], {Kind::kRelease, {}, ""});
  EXPECT_EQ(store_->Notify("n.htm").last_status, "503, again");
  taken = store_->TakeDue(kLease, 2);
  ASSERT_THAT(Ids(taken), ::testing::ElementsAre("2"));
  EXPECT_EQ(taken[0].attempts, 0);
  store_->Finish(taken[0], {Kind::kDone, {}, "200, delivered"});
  EXPECT_EQ(store_->Notify("n.htm").waiting, 1);
  std::this_thread::sleep_for(milliseconds(2100));
  taken = store_->TakeDue(kLease, 2);
  ASSERT_THAT(Ids(taken), ::testing::ElementsAre("1"));
  EXPECT_EQ(taken[0].attempts, 1);
  store_->Finish(taken[0], {Kind::kDone, {}, "404, given up"});
  const NotifyState state = store_->Notify("n.htm");
  EXPECT_EQ(state.waiting, 0);
  EXPECT_EQ(state.last_status, "404, given up");
}

// A database of schema 4 gets the outbox and keeps its responses.
TEST_P(NotifyStoreTest, UpgradesADatabaseOfSchema4) {
  store_->Add(std::vector<NewResponse>{Posted("1", "n.htm")});
  store_.reset();
  const std::string p = backend_->TablePrefix();
  const std::string version = p + "schema" + (p.empty() ? "_version" : "");
  backend_->Execute(backend_->StepBack());
  backend_->Execute("DROP TABLE " + p + "notify_outbox; DROP TABLE " + p +
                    "notify_status; UPDATE " + version + " SET version = 4");
  store_ = backend_->Open();
  EXPECT_EQ(store_->Summary("n.htm").responses, 1);
  store_->Add(std::vector<NewResponse>{Posted("2", "n.htm")});
  EXPECT_THAT(Ids(store_->TakeDue(kLease, 5)), ::testing::ElementsAre("2"));
  EXPECT_EQ(backend_->Query("SELECT max(version) FROM " + version),
            std::to_string(backend_->NewestSchema()));
}

INSTANTIATE_TEST_SUITE_P(Stores, NotifyStoreTest,
                         ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace pollwick

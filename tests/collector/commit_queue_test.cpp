/*
 * Checks that CommitQueue groups responses submitted while a commit is running into one store
 * transaction, retries a failed group one response at a time, and calls each response's callback
 * only after its commit. GatedStore blocks its first Add until the test opens the gate, so every
 * later Submit piles up behind that commit. The test then opens the gate and closes the queue. It
 * compares the batches the store recorded, the order in which callbacks were told, and the logged
 * error.
 */
#include "collector/store/commit_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A store whose first transaction waits until the test lets it go, and
// which records each batch; a batch holding id "fail" fails, and one of
// id "shut" is refused as its page is closed.
class GatedStore : public ResponseStore {
 public:
  // On the first call this signals entered_ and then blocks on gate_, so the test knows a commit
  // is in progress. An id of "fail" throws before anything is recorded, so a failing batch leaves
  // nothing in committed_. Otherwise each response yields one outcome in batch order: kClosed for
  // "shut" and kStored for any other id.
  std::vector<AddOutcome> Add(std::span<const NewResponse> batch) override {
    if (first_) {
      first_ = false;
      entered_.set_value();
      gate_.get_future().wait();
    }
    std::vector<std::string> ids;
    std::vector<AddOutcome> outcomes;
    for (const NewResponse& response : batch) {
      if (response.id == "fail") throw StoreError("disk on fire");
      ids.push_back(response.id);
      outcomes.push_back(response.id == "shut" ? AddOutcome::kClosed
                                               : AddOutcome::kStored);
    }
    // Callbacks read committed() while Add appends here, so both sides take mutex_.
    std::lock_guard lock(mutex_);
    committed_.push_back(ids);
    return outcomes;
  }
  bool StoredRecently(std::string_view, std::int64_t) override { return false; }
  PageSettings Settings(std::string_view) override { return {}; }
  void SaveSettings(std::string_view, const PageSettings&) override {}
  std::vector<Delivery> TakeDue(std::chrono::milliseconds, int) override {
    return {};
  }
  void Finish(const Delivery&, const DeliveryEnd&) override {}
  NotifyState Notify(std::string_view) override { return {}; }
  std::vector<PageSummary> Pages() override { return {}; }
  PageSummary Summary(std::string_view) override { return {}; }
  std::map<TallyKey, std::int64_t> Tallies(std::string_view) override {
    return {};
  }
  FilteredCounts Count(std::string_view, const ResponseFilter&,
                       const CountRequest&) override {
    return {};
  }
  std::vector<StoredResponse> ResponsesAfter(std::string_view,
                                             const ResponseFilter&,
                                             std::int64_t, int) override {
    return {};
  }
  std::vector<StoredResponse> ResponsesBefore(std::string_view,
                                              const ResponseFilter&,
                                              std::int64_t, int) override {
    return {};
  }
  std::vector<TextAnswer> TextsBefore(std::string_view, std::string_view,
                                      const ResponseFilter&, std::int64_t,
                                      int) override {
    return {};
  }
  std::vector<TextAnswer> TextsAfter(std::string_view, std::string_view,
                                     const ResponseFilter&, std::int64_t,
                                     int) override {
    return {};
  }
  std::optional<StoredResponse> Response(std::string_view,
                                         std::string_view) override {
    return {};
  }
  std::optional<StoredResponse> ResponseOfLoad(std::string_view,
                                               std::string_view) override {
    return {};
  }
  std::int64_t Delete(std::string_view, std::span<const std::string>) override {
    return 0;
  }
  void ForEachResponse(
      std::string_view, const ResponseFilter&,
      const std::function<bool(const StoredResponse&)>&) override {}
  void KeepPage(std::string_view, std::string_view) override {}
  std::optional<std::string> KeptPage(std::string_view) override { return {}; }
  std::string KeptToken(std::string_view fresh) override {
    return std::string(fresh);
  }
  std::string FormSecret() override { return "secret"; }

  // Returns a copy taken under the lock, so a caller can scan it while later batches are being
  // added.
  std::vector<std::vector<std::string>> committed() {
    std::lock_guard lock(mutex_);
    return committed_;
  }

  bool first_ = true;
  std::promise<void> entered_, gate_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> committed_;
};

NewResponse WithId(std::string id) {
  NewResponse response;
  response.id = std::move(id);
  return response;
}

TEST(CommitQueueTest, CommitsTheWaitingTogetherAndTellsEachAfterItsCommit) {
  GatedStore store;
  std::ostringstream errors;
  LogSink log(errors);
  std::mutex told_mutex;
  std::vector<std::string> told;
  // Builds the callback for one id. It writes "lost" when no outcome arrives and "closed" or
  // "stored" otherwise. It adds "(out of order)" when being stored disagrees with the store
  // already listing the id. For example, "fail" is neither stored nor listed, so it reads "fail
  // lost".
  const auto record = [&](std::string what) {
    return [&, what](std::optional<AddOutcome> outcome) {
      const bool stored = outcome.has_value();
      // Callbacks may run off the test thread, so told is appended under its own mutex.
      std::lock_guard lock(told_mutex);
      // Told only once the store has it.
      bool committed = false;
      for (const auto& batch : store.committed()) {
        for (const auto& id : batch) committed = committed || id == what;
      }
      told.push_back(what +
                     (!stored                           ? " lost"
                      : *outcome == AddOutcome::kClosed ? " closed"
                                                        : " stored") +
                     (stored == committed ? "" : " (out of order)"));
    };
  };
  {
    // With 3 as the last argument, the expectations below show no transaction holding more than
    // three responses.
    CommitQueue queue(store, log, 3);
    ASSERT_TRUE(queue.Submit(WithId("a"), record("a")));
    store.entered_.get_future().wait();  // "a" is being committed alone
    // Seven more wait while "a" is blocked. They go as b, shut and c, then as d, e and fail. That
    // batch's failure sends d, e and fail one by one, and f is left to go alone.
    for (const char* id : {"b", "shut", "c", "d", "e", "fail", "f"}) {
      ASSERT_TRUE(queue.Submit(WithId(id), record(id)));
    }
    store.gate_.set_value();
    // Everything submitted before Close is still committed and told, as the expectations show;
    // only later submissions are refused.
    queue.Close();
    EXPECT_FALSE(queue.Submit(WithId("late"), record("late")));
  }
  // The failed batch is stored again one by one: only "fail" is lost.
  EXPECT_THAT(
      store.committed(),
      ElementsAre(ElementsAre("a"), ElementsAre("b", "shut", "c"),
                  ElementsAre("d"), ElementsAre("e"), ElementsAre("f")));
  EXPECT_THAT(told,
              ElementsAre("a stored", "b stored", "shut closed", "c stored",
                          "d stored", "e stored", "fail lost", "f stored"));
  // The message counts the 1 response that failed out of the 3 in the retried batch (d, e, fail).
  EXPECT_THAT(errors.str(),
              HasSubstr("could not store 1 of 3 response(s): disk on fire"));
}

}  // namespace
}  // namespace pollwick

/*
 * Runs one writer thread that takes queued responses in batches of up to max_batch_ and stores
 * each batch with a single ResponseStore::Add call. Submit and Close share the mutex, the deque
 * and the closed flag with Write, and the condition variable wakes the writer for each new
 * response and for closing. Commit raises committed_ by the stored outcomes before it calls any
 * Done. When the batch call throws, Commit stores each response again alone, so a failure is tied
 * to its own response.
 */
#include "collector/store/commit_queue.h"

#include <algorithm>
#include <string>
#include <vector>

#include "generator/error_report.h"

namespace pollwick {

// writer_ is declared last, so the mutex, deque and flag the thread uses are built before the
// thread starts here.
CommitQueue::CommitQueue(ResponseStore& store, LogSink& errors,
                         std::size_t max_batch)
    : store_(store),
      errors_(errors),
      max_batch_(max_batch),
      writer_([this] { Write(); }) {}

CommitQueue::~CommitQueue() { Close(); }

bool CommitQueue::Submit(NewResponse response, Done done) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    waiting_.push_back({std::move(response), std::move(done)});
  }
  wake_.notify_one();
  return true;
}

void CommitQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void CommitQueue::Write() {
  std::vector<Waiting> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wakeups. After closing, the writer keeps draining
      // until the deque is empty, so responses queued before Close are still committed.
      wake_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // closed, and all committed
      // With 600 waiting and a limit of 256, the writer takes batches of 256, 256 and 88.
      while (!waiting_.empty() && batch.size() < max_batch_) {
        batch.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
      }
    }
    // Commit runs outside the lock, so Submit keeps queueing while a transaction runs, and those
    // responses form the next batch.
    Commit(batch);
    batch.clear();
  }
}

void CommitQueue::Commit(std::vector<Waiting>& batch) {
  std::vector<NewResponse> responses;
  for (Waiting& waiting : batch) {
    responses.push_back(std::move(waiting.response));
  }
  std::string failure;
  try {
    const std::vector<AddOutcome> outcomes = store_.Add(responses);
    committed_ += static_cast<std::uint64_t>(
        std::count(outcomes.begin(), outcomes.end(), AddOutcome::kStored));
    // The outcomes follow the order of responses, which was built in batch order.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(outcomes[i]);
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Which response was refused, if one was, only its own transaction
  // tells. (A store that is down refuses each in turn, as fast as it
  // refused the batch.)
  std::size_t lost = batch.size();
  // A lone response already had its own transaction, so it is told nothing and counted as lost
  // without a retry.
  if (batch.size() > 1) {
    lost = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      std::optional<AddOutcome> outcome;
      try {
        outcome = store_.Add({&responses[i], 1}).front();
      } catch (const std::exception& error) {
        // Only the first retry's message goes into the log line. A batch of 5 where one retry
        // throws logs "could not store 1 of 5".
        if (lost++ == 0) failure = error.what();
      }
      if (outcome == AddOutcome::kStored) ++committed_;
      batch[i].done(outcome);
    }
  } else {
    batch.front().done(std::nullopt);
  }
  if (lost > 0) {
    errors_.Line("pollwick: could not store " + std::to_string(lost) + " of " +
                 std::to_string(batch.size()) +
                 " response(s): " + OneLine(failure));
  }
}

}  // namespace pollwick

#include "collector/store/commit_queue.h"

#include <string>
#include <vector>

namespace pollwick {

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
  std::vector<NewResponse> responses;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // closed, and all committed
      while (!waiting_.empty() && batch.size() < max_batch_) {
        batch.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
      }
    }
    responses.clear();
    for (Waiting& waiting : batch) {
      responses.push_back(std::move(waiting.response));
    }
    bool stored = true;
    try {
      store_.Add(responses);
    } catch (const std::exception& failure) {
      stored = false;
      errors_.Line("pollwick: could not store " +
                   std::to_string(responses.size()) +
                   " response(s): " + failure.what());
    }
    for (Waiting& waiting : batch) waiting.done(stored);
    batch.clear();
  }
}

}  // namespace pollwick

// Group commit: responses that wait while one transaction runs are stored
// together in the next, by one writer thread, and each is told only after
// its transaction committed. When a batch's transaction fails, its
// responses are stored again one at a time, so that one response the
// database refuses costs only its own post.
#ifndef POLLWICK_COLLECTOR_STORE_COMMIT_QUEUE_H_
#define POLLWICK_COLLECTOR_STORE_COMMIT_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "collector/store/log_sink.h"
#include "collector/store/response_store.h"

namespace pollwick {

class CommitQueue {
 public:
  // Called on the writer thread once the response's transaction committed,
  // with what became of it; with nothing when it could not be committed
  // (then nothing of it is stored).
  using Done = std::function<void(std::optional<AddOutcome> outcome)>;

  // Store failures are written to `errors`, one line each.
  CommitQueue(ResponseStore& store, LogSink& errors,
              std::size_t max_batch = 256);
  // Commits what is queued, then stops.
  ~CommitQueue();
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  // Queues one response; false once the queue is closed.
  bool Submit(NewResponse response, Done done);

  // Refuses new responses, commits those queued and waits for the writer.
  void Close();

  // How many responses this queue has committed; it grows before their
  // posts are told, so a reply is never ahead of the count. Any thread.
  std::uint64_t committed() const { return committed_.load(); }

 private:
  struct Waiting {
    NewResponse response;
    Done done;
  };
  void Write();
  // Stores `batch` and tells each of its responses.
  void Commit(std::vector<Waiting>& batch);

  ResponseStore& store_;
  LogSink& errors_;
  const std::size_t max_batch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  bool closed_ = false;
  std::atomic<std::uint64_t> committed_{0};
  std::thread writer_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_COMMIT_QUEUE_H_

// The responses a file is built from, read from the store on a thread of
// their own while the builder writes the ones before: reading (mostly the
// database's time) and writing (the builder's) overlap instead of adding
// up. The reader stays at most a few megabytes ahead, so memory does not
// grow with the count, nor with the length of the answers.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESPONSES_AHEAD_H_
#define POLLWICK_COLLECTOR_RESULTS_RESPONSES_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collector/store/response_filter.h"
#include "collector/store/response_store.h"

namespace pollwick {

class ResponsesAhead {
 public:
  // A chunk is handed over at this many responses or bytes of fields,
  // whichever comes first, and the reader waits while this many bytes are
  // ahead (long answers fill them with few responses).
  static constexpr std::size_t kChunk = 256;
  static constexpr std::size_t kChunkBytes = 1 << 20;
  static constexpr std::size_t kMostAhead = 4 << 20;

  // Starts reading the responses of `page` that pass `filter`, oldest
  // first.
  ResponsesAhead(ResponseStore& store, std::string page,
                 const ResponseFilter& filter);
  // Stops the reader, and waits for it.
  ~ResponsesAhead();
  ResponsesAhead(const ResponsesAhead&) = delete;
  ResponsesAhead& operator=(const ResponsesAhead&) = delete;

  // The next responses in order into `chunk`; false once all were given.
  // Rethrows what the reading threw.
  bool Next(std::vector<StoredResponse>& chunk);

 private:
  void Read(ResponseStore& store, const std::string& page,
            const ResponseFilter& filter);
  // Hands `chunk` over, once there is room; false once given up.
  bool Hand(std::vector<StoredResponse>& chunk, std::size_t bytes);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::vector<StoredResponse>, std::size_t>> ready_;
  std::size_t ahead_ = 0;  // bytes in ready_
  bool done_ = false, given_up_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESPONSES_AHEAD_H_

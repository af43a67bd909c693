/*
 * Runs a reader thread that streams a page's responses from the store in chunks into a queue,
 * while Next hands them, in order, to the thread that consumes them. One mutex and one condition
 * variable guard the queue, its byte total and the done, given-up and failure flags; each side
 * waits on the other and notifies after every change. The destructor sets given_up_ so a blocked
 * reader stops, then joins it.
 */
#include "collector/results/responses_ahead.h"

namespace pollwick {
namespace {

std::size_t BytesOf(const StoredResponse& response) {
  std::size_t bytes = sizeof response + response.received_at.size();
  for (const FormField& field : response.fields) {
    bytes += sizeof field + field.name.size() + field.value.size();
  }
  return bytes;
}

}  // namespace

ResponsesAhead::ResponsesAhead(ResponseStore& store, std::string page,
                               const ResponseFilter& filter)
    : reader_([this, &store, page = std::move(page), filter] {
        Read(store, page, filter);
      }) {}

ResponsesAhead::~ResponsesAhead() {
  {
    std::lock_guard lock(mutex_);
    given_up_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ResponsesAhead::Read(ResponseStore& store, const std::string& page,
                          const ResponseFilter& filter) {
  std::vector<StoredResponse> chunk;
  std::size_t bytes = 0;
  bool going = true;
  try {
    store.ForEachResponse(page, filter, [&](const StoredResponse& response) {
      bytes += BytesOf(response);
      chunk.push_back(response);
      // For example, 256 short responses, or fewer long ones reaching 1 MiB, make one chunk.
      if (chunk.size() == kChunk || bytes >= kChunkBytes) {
        going = Hand(chunk, bytes);
      }
      if (chunk.empty()) bytes = 0;
      return going;
    });
    if (going && !chunk.empty()) Hand(chunk, bytes);
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

bool ResponsesAhead::Hand(std::vector<StoredResponse>& chunk,
                          std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // One chunk may always wait, however large its answers.
  changed_.wait(lock, [&] {
    // An empty queue admits a chunk of any size; otherwise the reader waits until the chunk fits
    // under kMostAhead or the consumer gives up.
    return given_up_ || ready_.empty() || ahead_ + bytes <= kMostAhead;
  });
  if (given_up_) return false;
  ahead_ += bytes;
  ready_.emplace_back(std::move(chunk), bytes);
  chunk.clear();
  changed_.notify_all();
  return true;
}

bool ResponsesAhead::Next(std::vector<StoredResponse>& chunk) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || done_; });
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }
  chunk = std::move(ready_.front().first);
  ahead_ -= ready_.front().second;
  ready_.pop_front();
  changed_.notify_all();
  return true;
}

}  // namespace pollwick

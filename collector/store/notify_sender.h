// Posts the deliveries of the notify outbox (notify_outbox.h), on a thread
// of its own, so that no respondent waits for a receiver: a response is
// stored and answered first, and posted from here afterwards.
//
// Each post is the response as JSON (notify_message.h) with the headers
//   Content-Type: application/json
//   X-Pollwick-Signature: sha256=HEX
// HEX being HMAC-SHA256 of the body under the page's notify secret. What
// follows each post is notify_policy.h's. Sent to the page's notify
// address at the time of the post; a page whose address was removed has
// its waiting deliveries dropped.
#ifndef POLLWICK_COLLECTOR_STORE_NOTIFY_SENDER_H_
#define POLLWICK_COLLECTOR_STORE_NOTIFY_SENDER_H_

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "collector/store/log_sink.h"
#include "collector/store/notify_policy.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

class NotifySender {
 public:
  // Starts the thread. Failures of the store or of a receiver go to `log`,
  // one line each, and are tried again.
  NotifySender(ResponseStore& store, LogSink& log, NotifyTiming timing = {});
  // Stop().
  ~NotifySender();
  NotifySender(const NotifySender&) = delete;
  NotifySender& operator=(const NotifySender&) = delete;

  // Ends the post in flight, gives back what was taken and not posted, and
  // waits for the thread.
  void Stop();

 private:
  class Poster;
  struct KeptStructure {
    std::size_t hash = 0;
    std::shared_ptr<const PageStructure> structure;
  };

  void Run();
  // Takes one batch and posts it; false when nothing was due.
  bool DeliverBatch(Poster& poster);
  DeliveryEnd Deliver(Poster& poster, const Delivery& delivery);
  // The structure of `page` as the store keeps its bytes.
  std::shared_ptr<const PageStructure> StructureOf(const std::string& page);

  ResponseStore& store_;
  LogSink& log_;
  const NotifyTiming timing_;
  std::map<std::string, KeptStructure> structures_;  // by the thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_NOTIFY_SENDER_H_

// The deliveries of new responses that wait to be posted to their page's
// notify address.
//
// No notice lost to a crash. A response of a page with a notify address
// gets its row here in the transaction that stores it, so a response
// stored is a delivery owed, whatever happens to the process after. A row
// leaves only when its post was answered 2xx, or was given up (see
// notify_policy.h). A crash between the answer and the row's removal sends
// it again: receivers take each response at least once, and tell repeats
// by the response's id.
//
// No delivery twice at once. Several processes may share the store, each
// with its sender. A sender takes due rows with a lease: until the lease
// ends no other sender takes them (PostgreSQL: FOR UPDATE SKIP LOCKED,
// then the lease in the row; SQLite: its one writer). The sender ends each
// post well before its lease does (NotifyTiming), and a row whose sender
// died is taken again once its lease is over. Times of the outbox are the
// store's own clock in milliseconds (PostgreSQL's server clock, so that
// machines sharing it agree).
#ifndef POLLWICK_COLLECTOR_STORE_NOTIFY_OUTBOX_H_
#define POLLWICK_COLLECTOR_STORE_NOTIFY_OUTBOX_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/survey/page_settings.h"

namespace pollwick {

// One delivery taken from the outbox.
struct Delivery {
  std::int64_t id = 0;  // the outbox row
  std::string response_id;
  std::string page;
  int attempts = 0;  // posts made before this one
  // Since the response was stored.
  std::chrono::milliseconds age{0};
  // The row's lease: Finish names it, so that a sender whose lease ran out
  // changes nothing of a row another sender took since.
  std::int64_t lease_until = 0;
};

// What became of a delivery taken.
struct DeliveryEnd {
  enum class Kind {
    kDone,     // answered 2xx, or given up: the row leaves
    kRetry,    // due again after `pause`
    kRelease,  // not tried (the sender stops): due again at once
  };
  Kind kind = Kind::kDone;
  std::chrono::milliseconds pause{0};
  // Becomes the page's last status; empty leaves it as it was.
  std::string status;
};

class NotifyOutbox {
 public:
  virtual ~NotifyOutbox() = default;

  // Up to `limit` deliveries due now, oldest first, each leased to the
  // caller for `lease`. Throws StoreError.
  virtual std::vector<Delivery> TakeDue(std::chrono::milliseconds lease,
                                        int limit) = 0;
  // Ends the delivery as `end` says, if its lease is still the one taken.
  virtual void Finish(const Delivery& delivery, const DeliveryEnd& end) = 0;
  // The count of `page`'s deliveries waiting and its last status.
  virtual NotifyState Notify(std::string_view page) = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_NOTIFY_OUTBOX_H_

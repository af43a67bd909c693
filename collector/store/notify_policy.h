// What a sender does after each post to a notify address: done on 2xx;
// again after a growing pause on a time-out, a failed connection, 5xx,
// 408 or 429, for up to a day since the response was stored; given up on
// any other answer, which trying again would not change.
#ifndef POLLWICK_COLLECTOR_STORE_NOTIFY_POLICY_H_
#define POLLWICK_COLLECTOR_STORE_NOTIFY_POLICY_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "collector/store/notify_outbox.h"

namespace pollwick {

struct NotifyTiming {
  // How often the outbox is looked at when nothing was due.
  std::chrono::milliseconds poll{1000};
  // The pause after the first failed post; it doubles after each one more,
  // up to longest_pause.
  std::chrono::milliseconds first_pause{10'000};
  std::chrono::milliseconds longest_pause{3'600'000};
  // The most one post may take, connecting included.
  std::chrono::milliseconds timeout{10'000};
  // A delivery still failing this long after its response was stored is
  // given up.
  std::chrono::milliseconds give_up{std::chrono::hours(24)};
  // Deliveries taken at once.
  int batch = 4;

  // A taken batch is no other sender's for this long: its posts end before.
  std::chrono::milliseconds lease() const { return timeout * (batch + 2); }

  // Every pause `pace` long, for tests that cannot wait minutes; posts
  // still have seconds.
  static NotifyTiming Paced(std::chrono::milliseconds pace);
};

// What one post came to.
struct PostResult {
  int status = 0;     // the HTTP status; 0 when no answer came
  std::string error;  // without an answer: why, in a few words
  // The answer's Retry-After, in seconds.
  std::optional<std::chrono::seconds> retry_after;
};

// The end of `delivery` after `post`; `now` (ISO 8601) starts its status.
DeliveryEnd JudgePost(const PostResult& post, const Delivery& delivery,
                      const NotifyTiming& timing, std::string_view now);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_NOTIFY_POLICY_H_

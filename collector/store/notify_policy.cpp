/*
 * Turns the result of one post into what becomes of its delivery. A 2xx, or an answer that trying
 * again would not change, ends the row. Other answers get a pause that doubles with each failure;
 * the answer's Retry-After can lengthen it. The delivery is given up instead once its age plus
 * that pause would pass give_up. Each status starts with the caller's `now`.
 */
#include "collector/store/notify_policy.h"

#include <algorithm>

namespace pollwick {
namespace {

bool WorthRetrying(const PostResult& post) {
  return post.status == 0 || post.status >= 500 || post.status == 408 ||
         post.status == 429;
}

// The pause after the failed post number `posts` (1 for the first).
std::chrono::milliseconds PauseAfter(int posts, const NotifyTiming& timing) {
  std::chrono::milliseconds pause = timing.first_pause;
  // Doubles once per earlier failure and stops doubling at the cap. With first_pause 10 s, posts 3
  // gives 10, 20, then 40 s.
  for (int i = 1; i < posts && pause < timing.longest_pause; ++i) pause *= 2;
  return std::min(pause, timing.longest_pause);
}

std::string Seconds(std::chrono::milliseconds pause) {
  // Rounds to tenths of a second: 1250 ms is 13 tenths and prints "1.3 s"; 2000 ms is 20 tenths
  // and prints "2 s", with no ".0".
  const auto tenths = (pause.count() + 50) / 100;
  return std::to_string(tenths / 10) +
         (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

}  // namespace

NotifyTiming NotifyTiming::Paced(std::chrono::milliseconds pace) {
  NotifyTiming timing;
  timing.poll = pace;
  timing.first_pause = pace;
  timing.longest_pause = pace * 8;
  timing.timeout = std::chrono::seconds(2);
  return timing;
}

DeliveryEnd JudgePost(const PostResult& post, const Delivery& delivery,
                      const NotifyTiming& timing, std::string_view now) {
  const std::string what =
      std::string(now) + ": " +
      (post.status ? "HTTP " + std::to_string(post.status) : post.error);
  if (post.status >= 200 && post.status < 300) {
    return {DeliveryEnd::Kind::kDone, {}, what + ", delivered"};
  }
  if (!WorthRetrying(post)) {
    return {DeliveryEnd::Kind::kDone, {}, what + ", given up"};
  }
  std::chrono::milliseconds pause = PauseAfter(delivery.attempts + 1, timing);
  if (post.retry_after) {
    // Retry-After can lengthen the backoff but never shorten it, and it is capped at
    // longest_pause; the seconds convert to milliseconds on the way in.
    pause = std::clamp<std::chrono::milliseconds>(*post.retry_after, pause,
                                                  timing.longest_pause);
  }
  if (delivery.age + pause > timing.give_up) {
    return {DeliveryEnd::Kind::kDone,
            {},
            what + ", given up after trying for a day"};
  }
  return {DeliveryEnd::Kind::kRetry, pause,
          what + ", trying again in " + Seconds(pause)};
}

}  // namespace pollwick

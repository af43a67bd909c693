// What follows each post to a notify address, case by case from one table.
#include "collector/store/notify_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace pollwick {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Kind = DeliveryEnd::Kind;

TEST(NotifyPolicyTest, JudgesEachPost) {
  struct Case {
    int status;
    int attempts;  // posts before this one
    milliseconds age;
    std::optional<seconds> retry_after;
    Kind kind;
    milliseconds pause;
    const char* says;
  };
  const NotifyTiming timing;  // first pause 10 s, longest an hour
  const Case cases[] = {
      {200, 0, {}, {}, Kind::kDone, {}, "T: HTTP 200, delivered"},
      {204, 5, hours(3), {}, Kind::kDone, {}, "T: HTTP 204, delivered"},
      // Answers that another try would not change.
      {404, 0, {}, {}, Kind::kDone, {}, "T: HTTP 404, given up"},
      {400, 0, {}, {}, Kind::kDone, {}, "T: HTTP 400, given up"},
      {301, 0, {}, {}, Kind::kDone, {}, "T: HTTP 301, given up"},
      // Tried again, each pause twice the one before, up to an hour.
      {503,
       0,
       {},
       {},
       Kind::kRetry,
       seconds(10),
       "T: HTTP 503, trying again in 10 s"},
      {500, 1, {}, {}, Kind::kRetry, seconds(20), ""},
      {408, 2, {}, {}, Kind::kRetry, seconds(40), ""},
      {429, 3, {}, {}, Kind::kRetry, seconds(80), ""},
      {0,
       8,
       {},
       {},
       Kind::kRetry,
       seconds(2560),
       "T: timed out, trying again in 2560 s"},
      {0, 9, {}, {}, Kind::kRetry, hours(1), ""},
      {502, 40, {}, {}, Kind::kRetry, hours(1), ""},
      // Retry-After counts, within the same bounds.
      {429, 0, {}, seconds(120), Kind::kRetry, seconds(120), ""},
      {503, 3, {}, seconds(1), Kind::kRetry, seconds(80), ""},
      {503, 0, {}, hours(5), Kind::kRetry, hours(1), ""},
      // A day after the response was stored, no more tries.
      {503, 20, hours(23), {}, Kind::kRetry, hours(1), ""},
      {503,
       20,
       hours(23) + minutes(1),
       {},
       Kind::kDone,
       {},
       "T: HTTP 503, given up after trying for a day"},
      {0, 0, hours(24), {}, Kind::kDone, {}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.status) + " after " +
                 std::to_string(test.attempts));
    Delivery delivery;
    delivery.attempts = test.attempts;
    delivery.age = test.age;
    const PostResult post{test.status, test.status ? "" : "timed out",
                          test.retry_after};
    const DeliveryEnd end = JudgePost(post, delivery, timing, "T");
    EXPECT_EQ(end.kind, test.kind);
    EXPECT_EQ(end.pause, test.pause);
    if (*test.says) {
      EXPECT_EQ(end.status, test.says);
    }
  }
}

}  // namespace
}  // namespace pollwick

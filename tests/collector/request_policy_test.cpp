// What `serve` asks of each request, through the collector and a clock
// that moves only when told: charsets, limits per client, token guesses and
// the results cookie.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "collector/http/collector.h"
#include "collector/survey/access_token.h"
#include "tests/collector/collector_fixture.h"

namespace pollwick {
namespace {

using std::chrono::seconds;
using namespace testing;

TEST_F(CollectorTest, ReadsAnswersInTheCharsetTheFormNames) {
  const struct {
    const char* parameters;
    const char* body;
    const char* name;  // as stored; nullptr: refused with 415
    const char* text;  // the text answer, as listed on the results
  } kCases[] = {
      {"", "UserName=Zo%EB&1=%80+%26%2365%3B", "Zo\xC3\xAB", "\xE2\x82\xAC A"},
      {"; charset=UTF-8", "UserName=Zo%C3%AB&1=%E6%97%A5", "Zo\xC3\xAB",
       "\xE6\x97\xA5"},
      {";CHARSET=\"utf-8\"", "UserName=Zo%C3%AB&1=x", "Zo\xC3\xAB", "x"},
      // Not UTF-8 though it says so: no byte of it reaches a text column.
      {"; charset=utf-8", "UserName=Zo%EB&1=%FF%C3", "Zo\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // In UTF-8 a reference was typed as it stands.
      {"; charset=utf-8", "UserName=a&1=%26%2365%3B", "a", "&#65;"},
      {"; charset=windows-1252", "UserName=Zo%EB&1=%80", "Zo\xC3\xAB",
       "\xE2\x82\xAC"},
      {"; charset=\"ISO-8859-1\"", "UserName=Zo%EB&1=%26%2365%3B", "Zo\xC3\xAB",
       "A"},
      {"; charset=utf-16", "UserName=a", nullptr, nullptr},
      {"; charset=latin1", "UserName=a", nullptr, nullptr},
      {"; charset=utf-8; charset=windows-1252", "UserName=a", nullptr, nullptr},
  };
  int stored = 0;
  for (const auto& test : kCases) {
    const Outcome outcome =
        Ask({.method = "POST",
             .target = kSamplePath,
             .body = test.body,
             .content_type = kFormType + std::string(test.parameters)});
    EXPECT_EQ(outcome.status, test.name ? 200 : 415) << test.parameters;
    if (!test.name) continue;
    const auto rows = store_.ResponsesAfter(kSamplePageName, 0, 100);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(++stored));
    EXPECT_EQ(rows.back().fields.front().value, test.name) << test.body;
    const auto texts = store_.TextsBefore(kSamplePageName, "1", 1000000, 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front().value, test.text) << test.body;
  }
}

// Each step: move the clock, then post from `remote`.
struct PostStep {
  double after;  // seconds
  const char* remote;
  int status;
  int retry_after = 0;
};

TEST_F(CollectorTest, EachClientMayPostSoOftenInAMinute) {
  max_posts_per_minute_ = 3;
  const PostStep kSteps[] = {
      {0, "10.0.0.1", 200},
      {0, "10.0.0.1", 200},
      {10, "10.0.0.1", 200},
      {0, "10.0.0.1", 429, 50},    // its minute began with its first post
      {0, "10.0.0.2", 200},        // another client has its own
      {48.5, "10.0.0.1", 429, 2},  // whole seconds, rounded up
      {1, "10.0.0.1", 429, 1},
      {0.5, "10.0.0.1", 200},  // a new minute
      {0, "10.0.0.1", 200},
      {0, "10.0.0.1", 200},
      {30, "10.0.0.1", 429, 30},
      // IPv6: one /64 is one client, as one machine holds many of them.
      {0, "2001:db8::1", 200},
      {0, "2001:db8::2", 200},
      {0, "2001:db8::ffff:1", 200},
      {0, "2001:db8::3", 429, 60},
      {0, "2001:db8:0:1::1", 200},
  };
  int stored = 0;
  for (const PostStep& step : kSteps) {
    clock_.now +=
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(step.after));
    const Outcome outcome = Ask({.method = "POST",
                                 .target = kSamplePath,
                                 .body = "UserName=x",
                                 .content_type = kFormType,
                                 .remote = step.remote});
    EXPECT_EQ(outcome.status, step.status) << step.remote << " +" << step.after;
    EXPECT_EQ(outcome.Header("Retry-After"),
              step.retry_after ? std::to_string(step.retry_after) : "")
        << step.remote;
    stored += outcome.status == 200;
  }
  EXPECT_EQ(Responses(), stored);
}

TEST_F(CollectorTest, AWholeSchoolPostsInOneMinuteAndZeroLimitsNone) {
  for (const unsigned limit : {kDefaultMaxPostsPerMinute, 0u}) {
    max_posts_per_minute_ = limit;
    collector_.reset();
    int accepted = 0;
    for (int i = 0; i < 301; ++i) accepted += Post("UserName=x").status == 200;
    EXPECT_EQ(accepted, limit ? 300 : 301) << limit;
  }
}

// Each step: move the clock, then ask for the results `count` times.
struct GuessStep {
  int after;  // seconds
  const char* remote;
  Request request;
  int count;
  int status;
  int retry_after = 0;
};

TEST_F(CollectorTest, WrongTokensLockTheClientOutOfTheResultsForAMinute) {
  const std::string bearer = std::string("Bearer ") + kToken;
  const Request right = {.target = "/results", .authorization = bearer};
  const Request wrong = {.target = "/results", .authorization = "Bearer nope"};
  const Request forged = {.target = "/results",
                          .cookie = "pollwick_token=1.abc"};
  const GuessStep kSteps[] = {
      {0, "10.0.0.1", wrong, 9, 401},
      {0, "10.0.0.1", right, 1, 200},  // nine are not yet ten
      {0, "10.0.0.1", {.target = "/results?token=x"}, 1, 401},
      {0, "10.0.0.1", right, 1, 429, 60},
      {0, "10.0.0.1", {.target = std::string("/?token=") + kToken}, 1, 429, 60},
      {0, "10.0.0.2", right, 1, 200},
      {59, "10.0.0.1", right, 1, 429, 1},
      {1, "10.0.0.1", right, 1, 200},
      // Nine in one minute and one in the next lock nobody out.
      {0, "10.0.0.3", wrong, 9, 401},
      {60, "10.0.0.3", wrong, 1, 401},
      {0, "10.0.0.3", right, 1, 200},
      // A cookie that is not ours guesses nothing at the token.
      {0, "10.0.0.4", forged, 20, 401},
      {0, "10.0.0.4", {.target = "/results"}, 20, 401},
      {0, "10.0.0.4", right, 1, 200},
  };
  for (const GuessStep& step : kSteps) {
    clock_.now += seconds(step.after);
    for (int i = 0; i < step.count; ++i) {
      Request request = step.request;
      request.remote = step.remote;
      const Outcome outcome = Ask(request);
      EXPECT_EQ(outcome.status, step.status)
          << step.remote << " " << request.target << " "
          << request.authorization << " #" << i;
      EXPECT_EQ(outcome.Header("Retry-After"),
                step.retry_after ? std::to_string(step.retry_after) : "");
    }
  }
  // Locked out of the results, the client still sees and answers pages.
  for (int i = 0; i < 10; ++i) Ask({.target = "/results?token=x"});
  EXPECT_EQ(Ask({.target = kSamplePath}).status, 200);
  EXPECT_EQ(Post("UserName=x").status, 200);
}

TEST_F(CollectorTest, TheResultsCookieIsSignedAndEnds) {
  const auto now = clock_.now;
  const std::string valid = ResultsCookie(kToken, now + seconds(1));
  std::string bad_signature = valid;
  bad_signature.back() = bad_signature.back() == '0' ? '1' : '0';
  const std::string seconds_part = valid.substr(0, valid.find('.'));
  const std::string later_end =
      std::to_string(std::stoll(seconds_part) + 1000) +
      valid.substr(valid.find('.'));
  const struct {
    std::string cookie;
    int status;
  } kCases[] = {
      {valid, 200},
      {ResultsCookie(kToken, now + std::chrono::days(30)), 200},
      {ResultsCookie(kToken, now), 401},  // ended
      {ResultsCookie(kToken, now - seconds(1)), 401},
      {ResultsCookie("another-token-1", now + seconds(60)), 401},
      {bad_signature, 401},
      {later_end, 401},  // a later end needs a signature of its own
      {"+" + valid, 401},
      {kToken, 401},
      {"", 401},
      {seconds_part + ".", 401},
      {valid.substr(valid.find('.')), 401},
      {"99999999999999999999" + valid.substr(valid.find('.')), 401},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(
        Ask({.target = "/results", .cookie = "pollwick_token=" + test.cookie})
            .status,
        test.status)
        << test.cookie;
  }

  // The cookie a login sets holds for 30 days, and over HTTPS stays there.
  for (const bool secure : {false, true}) {
    clock_.now = now;
    const Outcome login = Ask(
        {.target = std::string("/results?token=") + kToken, .secure = secure});
    const std::string set = login.Header("Set-Cookie");
    EXPECT_EQ(set.ends_with("; Secure"), secure) << set;
    const std::string cookie = set.substr(0, set.find(';'));
    clock_.now += std::chrono::days(30) - seconds(1);
    EXPECT_EQ(Ask({.target = "/results", .cookie = cookie}).status, 200);
    clock_.now += seconds(1);
    EXPECT_EQ(Ask({.target = "/results", .cookie = cookie}).status, 401);
  }
}

}  // namespace
}  // namespace pollwick

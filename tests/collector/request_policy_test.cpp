// What `serve` asks of each request, through the collector and a clock
// that moves only when told: charsets, limits per client, token guesses and
// the results cookie.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "collector/http/collector.h"
#include "collector/survey/access_token.h"
#include "collector/survey/signature.h"
#include "tests/collector/collector_fixture.h"

namespace pollwick {
namespace {

using std::chrono::seconds;
using namespace testing;

TEST_F(CollectorTest, ReadsAnswersInTheCharsetTheFormNames) {
  const struct {
    const char* charset;
    const char* body;
    const char* name;  // as stored
    const char* text;  // the text answer, as listed on the results
  } kCases[] = {
      {"", "UserName=Zo%EB&1=%80+%26%2365%3B", "Zo\xC3\xAB", "\xE2\x82\xAC A"},
      {"UTF-8", "UserName=Zo%C3%AB&1=%E6%97%A5", "Zo\xC3\xAB", "\xE6\x97\xA5"},
      // Not UTF-8 though it says so: no byte of it reaches a text column.
      // A reference in UTF-8 was typed as it stands.
      {"utf-8", "UserName=Zo%EB&1=%FF%26%2365%3B", "Zo\xEF\xBF\xBD",
       "\xEF\xBF\xBD&#65;"},
      {"\"ISO-8859-1\"; x=\";\"", "UserName=Zo%EB&1=%80+%26%2365%3B",
       "Zo\xC3\xAB", "\xE2\x82\xAC A"},
  };
  for (const auto& test : kCases) {
    // Past the window in which the same body again would be a repeat.
    clock_.now += std::chrono::seconds(kRepeatWindowSeconds + 1);
    const std::string type =
        kFormType + (*test.charset ? std::string("; charset=") + test.charset
                                   : std::string());
    ASSERT_EQ(Ask({.method = "POST",
                   .target = kSamplePath,
                   .body = test.body,
                   .content_type = type})
                  .status,
              200);
    const auto rows = store_.ResponsesBefore(kSamplePageName, {}, 1 << 30, 1);
    EXPECT_EQ(rows.at(0).fields.at(0).value, test.name) << test.body;
    const auto texts = store_.TextsBefore(kSamplePageName, "1", {}, 1 << 30, 1);
    EXPECT_EQ(texts.at(0).value, test.text) << test.body;
  }
}

// Posts past the limit, and the results after ten wrong tokens, wait.
TEST_F(CollectorTest, LimitsEachClientsPostsAndWrongTokensToAMinute) {
  max_posts_per_minute_ = 3;
  const Request post = {.method = "POST",
                        .target = kSamplePath,
                        .body = "UserName=x",
                        .content_type = kFormType};
  const Request right = {.target = "/results",
                         .authorization = std::string("Bearer ") + kToken};
  const Request wrong = {.target = "/results", .authorization = "Bearer nope"};
  const struct {
    double after;  // seconds on the clock first
    const char* remote;
    Request request;
    int times, status, retry_after = 0;
  } kSteps[] = {
      {0, "10.0.0.1", post, 2, 200},
      {10, "10.0.0.1", post, 1, 200},
      {0, "10.0.0.1", post, 1, 429, 50},    // its minute began with its first
      {0, "10.0.0.2", post, 1, 200},        // another client has its own
      {48.5, "10.0.0.1", post, 1, 429, 2},  // whole seconds, rounded up
      {1, "10.0.0.1", post, 1, 429, 1},
      {0.5, "10.0.0.1", post, 3, 200},  // a new minute
      {0, "10.0.0.2", post, 2, 200},    // its minute goes on
      {0, "10.0.0.2", post, 1, 429, 10},
      // IPv6: one /64 is one client, as one machine holds many of them.
      {0, "2001:db8::1", post, 2, 200},
      {0, "2001:db8::ffff:1", post, 1, 200},
      {0, "2001:db8::3", post, 1, 429, 60},
      {0, "2001:db8:0:1::1", post, 1, 200},
      // Tokens: nine wrong are not yet ten.
      {0, "10.0.1.1", wrong, 9, 401},
      {0, "10.0.1.1", right, 1, 200},
      {0, "10.0.1.1", {.target = "/results?token=x"}, 1, 401},
      {0, "10.0.1.1", right, 1, 429, 60},
      {0, "10.0.1.1", {.target = std::string("/?token=") + kToken}, 1, 429, 60},
      {0, "10.0.1.1", post, 1, 200},  // it still answers the pages
      {0, "10.0.1.2", right, 1, 200},
      {59, "10.0.1.1", right, 1, 429, 1},
      {1, "10.0.1.1", right, 1, 200},
      // Nine in one minute and one in the next lock nobody out.
      {0, "10.0.1.3", wrong, 9, 401},
      {60, "10.0.1.3", wrong, 1, 401},
      {0, "10.0.1.3", right, 1, 200},
      // A cookie that is not ours guesses nothing at the token.
      {0, "10.0.1.4", {.target = "/", .cookie = "pollwick_token=1.a"}, 20, 404},
      {0, "10.0.1.4", right, 1, 200},
  };
  int stored = 0;
  for (const auto& step : kSteps) {
    clock_.now +=
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(step.after));
    for (int i = 0; i < step.times; ++i) {
      Request request = step.request;
      request.remote = step.remote;
      // Each post differs: a repeat would be answered without being stored.
      if (request.method == "POST") request.body += std::to_string(stored);
      const Outcome outcome = Ask(request);
      EXPECT_EQ(outcome.status, step.status)
          << step.remote << " " << request.target << " #" << i;
      EXPECT_EQ(outcome.Header("Retry-After"),
                step.retry_after ? std::to_string(step.retry_after) : "");
      stored += outcome.status == 200 && request.method == "POST";
    }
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

TEST_F(CollectorTest, TheResultsCookieIsSignedAndEnds) {
  // HMAC-SHA256 (RFC 4231, case 2), so that others can check what we sign.
  EXPECT_EQ(Signature("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const auto now = clock_.now;
  const std::string valid = ResultsCookie(kToken, now + seconds(1));
  const std::size_t dot = valid.find('.');
  std::string bad_signature = valid;
  bad_signature.back() = bad_signature.back() == '0' ? '1' : '0';
  const struct {
    std::string cookie;
    int status;
  } kCases[] = {
      {valid, 200},
      {ResultsCookie(kToken, now), 401},  // ended
      {ResultsCookie("another-token-1", now + seconds(60)), 401},
      {bad_signature, 401},
      // A later end needs a signature of its own.
      {std::to_string(std::stoll(valid.substr(0, dot)) + 1000) +
           valid.substr(dot),
       401},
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
    const std::string set =
        Ask({.target = std::string("/results?token=") + kToken,
             .secure = secure})
            .Header("Set-Cookie");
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

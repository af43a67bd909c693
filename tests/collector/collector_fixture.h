// A collector over a real folder and a real SQLite file, asked directly:
// everything `serve` answers, without the HTTP library in between.
#ifndef POLLWICK_TESTS_COLLECTOR_COLLECTOR_FIXTURE_H_
#define POLLWICK_TESTS_COLLECTOR_COLLECTOR_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <variant>

#include "collector/http/collector.h"
#include "collector/store/sqlite_store.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick::testing {

// kToken is the token the collector is built with, and the one Results sends; kSamplePath is
// kSamplePageName as a request target, with each space written as %20.
inline constexpr char kToken[] = "s3cret-Token_1";
inline constexpr char kSamplePageName[] = "My Product Survey.htm";
inline constexpr char kSamplePath[] = "/My%20Product%20Survey.htm";
inline constexpr char kStamp[] = "00:00:00|01-01-2026";
inline constexpr char kFormType[] = "application/x-www-form-urlencoded";
// The sample's answers as Chromium posts them.
inline constexpr char kSampleBody[] =
    "UserName=Zo%EB&UserEmail=zoe%40example.org&1=The+kettle&2=+b%29&"
    "3%29+a%29=on&4=Boils+fast.%0D%0ALoud.&00%3A00%3A00%7C01-01-2026=FINISHED";

// The clock never moves by itself: tests add to now, and the collector reads it on each call.
class FixedClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return now; }
  std::chrono::system_clock::time_point now =
      std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01
};

// An HttpReply as plain data, with the bytes of a file or stream reply already read into body.
struct Outcome {
  int status = 0;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // Names are compared exactly, case included, and the first match wins; an absent header gives
  // "", just as an empty one does.
  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "";
  }
};

// The defaults are a plain GET of the root, over HTTP, from one fixed remote address, with no
// credentials and no Content-Length, so each test names only what differs.
struct Request {
  std::string method = "GET";
  std::string target = "/";
  std::string body = {};
  std::string content_type = {};
  std::string authorization = {};
  std::string cookie = {};
  std::optional<std::uint64_t> content_length = {};
  std::string remote = "127.0.0.9";
  std::string host = {};
  std::string origin = {};
  std::string fetch_site = {};
  bool secure = false;
};

class CollectorTest : public ::testing::Test {
 protected:
  CollectorTest() {
    WriteFile(site_ / kSamplePageName, SamplePage(kStamp));
    WriteFile(site_ / "background.gif", "GIF89a");
  }

  // The folder and the collector are made on first use, so a test can set max_body_,
  // max_posts_per_minute_, zone_ or public_url_ first; changes made after the first request have
  // no effect.
  Collector& collector() {
    if (!collector_) {
      folder_.emplace(site_.folder());
      collector_.emplace(
          *folder_,
          CollectorSettings{.token = kToken,
                            .max_body = max_body_,
                            .max_posts_per_minute = max_posts_per_minute_,
                            .time_zone = zone_,
                            .form_secret = {},  // the store's
                            .public_url = public_url_},
          store_, clock_, log_);
    }
    return *collector_;
  }

  // One request, answered as the server would, with a POST's response
  // committed before its reply.
  Outcome Ask(const Request& request) {
    RequestHead head;
    head.method = request.method;
    // The target is split at its first '?': "/results?list=1" gives the path "/results" and the
    // query "list=1", and a target without '?' is all path, with no query.
    const std::size_t question = request.target.find('?');
    head.path = request.target.substr(0, question);
    if (question != std::string::npos) {
      head.query = request.target.substr(question + 1);
    }
    head.content_type = request.content_type;
    head.content_length = request.content_length;
    head.authorization = request.authorization;
    head.cookie = request.cookie;
    head.user_agent = "test agent";
    head.remote = request.remote;
    head.host = request.host;
    head.origin = request.origin;
    head.fetch_site = request.fetch_site;
    head.secure = request.secure;
    HttpReply reply;
    // A non-POST request gets a single Answer. A POST goes through the server's stages: Screen may
    // refuse it on the head alone, then Receive gives either a response to store or a reply.
    if (request.method != "POST") {
      reply = collector().Answer(head, request.body);
    } else if (auto refusal = collector().Screen(head)) {
      reply = std::move(*refusal);
    } else {
      auto received = collector().Receive(head, request.body);
      if (auto* response = std::get_if<NewResponse>(&received)) {
        // The response is stored as a run of one, and Add's first result goes to Stored for the
        // reply.
        reply = collector().Stored(head, response->load_id,
                                   store_.Add({response, 1}).front());
      } else {
        reply = std::move(std::get<HttpReply>(received));
      }
    }
    // A build runs here, as the server would run it on a thread.
    if (reply.build) reply = reply.build(std::stop_token());
    Outcome outcome{reply.status, reply.content_type, reply.body,
                    reply.headers};
    // A file reply is read whole from offset zero, and the expectation fails on a short read.
    if (reply.file) {
      outcome.body.resize(reply.file->size());
      EXPECT_EQ(
          pread(reply.file->fd(), outcome.body.data(), outcome.body.size(), 0),
          static_cast<ssize_t>(outcome.body.size()));
    }
    // Each call of Next adds the stream's next part to body, until Next returns false.
    if (reply.stream) {
      while (reply.stream->Next(outcome.body)) {
      }
    }
    return outcome;
  }

  Outcome Post(const std::string& body,
               const std::string& target = kSamplePath) {
    return Ask({.method = "POST",
                .target = target,
                .body = body,
                .content_type = kFormType});
  }

  Outcome Results(const std::string& target) {
    return Ask(
        {.target = target, .authorization = std::string("Bearer ") + kToken});
  }

  std::int64_t Responses() { return store_.Summary(kSamplePageName).responses; }

  TempFolder site_, data_;
  std::size_t max_body_ = 64 * 1024;
  unsigned max_posts_per_minute_ = kDefaultMaxPostsPerMinute;
  ResultsTimeZone zone_ = ResultsTimeZone::Utc();
  std::string public_url_;
  SqliteStore store_{data_ / "responses.sqlite"};
  FixedClock clock_;
  std::ostringstream log_text_;
  LogSink log_{log_text_};
  // Both stay empty until collector() first runs, so a test that reads folder_ directly must make
  // a request first.
  std::optional<SurveyFolder> folder_;
  std::optional<Collector> collector_;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_COLLECTOR_FIXTURE_H_

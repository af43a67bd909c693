// Notifications through the real program: every stored response reaches a
// receiver signed, once, however the receiver or the program fails on the
// way; and no respondent waits for a receiver.
#include <gmock/gmock.h>
#include <gnutls/crypto.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "tests/collector/http_client.h"
#include "tests/collector/notify_receiver.h"
#include "tests/collector/serve_process.h"
#include "tests/collector/store_backends.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::HasSubstr;
using namespace testing;

constexpr char kPageName[] = "My Product Survey.htm";
constexpr char kPage[] = "/My%20Product%20Survey.htm";
constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr char kSecret[] = "the-page-secret-0123";
// Every pause of the sender, in milliseconds.
constexpr char kPace[] = "100";

// "sha256=" and HMAC-SHA256 of `body` under kSecret, computed here rather
// than by the program's own code.
std::string ExpectedSignature(const std::string& body) {
  unsigned char digest[32];
  gnutls_hmac_fast(GNUTLS_MAC_SHA256, kSecret, sizeof kSecret - 1, body.data(),
                   body.size(), digest);
  std::string hex = "sha256=";
  for (const unsigned char byte : digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Per response id, how often it was answered 2xx. Only signed JSON counts.
std::map<std::string, int> Delivered(
    const std::vector<NotifyReceiver::Post>& posts) {
  std::map<std::string, int> delivered;
  for (const NotifyReceiver::Post& post : posts) {
    const auto json = nlohmann::json::parse(post.body, nullptr, false);
    if (post.answered / 100 == 2 && json.is_object() &&
        post.signature == ExpectedSignature(post.body) &&
        post.content_type == "application/json") {
      ++delivered[json.value("id", "")];
    }
  }
  return delivered;
}

class NotifyProcessTest : public ::testing::Test {
 protected:
  NotifyProcessTest() {
    WriteFile(site_ / kPageName, SamplePage("00:00:00|01-01-2026"));
    database_ = data_ / "responses.sqlite";
  }

  std::unique_ptr<ResponseStore> OpenStore() {
    if (database_.starts_with("postgresql:")) {
      return std::make_unique<PostgresStore>(database_);
    }
    return std::make_unique<SqliteStore>(database_);
  }

  // The page notifies `receiver`.
  void Notify(const NotifyReceiver& receiver) {
    PageSettings settings;
    settings.notify_url = receiver.url();
    settings.notify_secret = kSecret;
    OpenStore()->SaveSettings(kPageName, settings);
  }

  std::unique_ptr<ServeProcess> Start() {
    auto serve = std::make_unique<ServeProcess>(
        std::vector<std::string>{site_.folder(), "--listen", "127.0.0.1:0",
                                 "--database", database_, "--notify-pace",
                                 kPace},
        data_ / "stderr");
    EXPECT_TRUE(serve->Started()) << ReadFile(data_ / "stderr");
    return serve;
  }

  // Posts `count` responses; each is stored and answered within `within`.
  static void PostResponses(
      ServeProcess& serve, int count, const std::string& tag = "r",
      std::chrono::milliseconds within = std::chrono::seconds(5)) {
    for (int i = 0; i < count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Fetch(serve.port(), "POST", kPage, kForm,
                      "UserName=" + tag + std::to_string(i) +
                          "&1=kettle&2=+b%29&3%29+a%29=on")
                    .status,
                200);
      EXPECT_LT(std::chrono::steady_clock::now() - start, within);
    }
  }

  // Waits until each stored response was delivered, then expects each
  // once, and nothing more to come.
  void ExpectEachOnce(NotifyReceiver& receiver) {
    std::map<std::string, int> stored;
    OpenStore()->ForEachResponse(kPageName, {}, [&](const StoredResponse& r) {
      stored[r.id] = 1;
      return true;
    });
    const auto arrived = [&](const std::vector<NotifyReceiver::Post>& posts) {
      auto delivered = Delivered(posts);
      for (auto& [id, times] : delivered) times = std::min(times, 1);
      return delivered == stored;
    };
    EXPECT_TRUE(receiver.WaitFor(arrived, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Delivered(receiver.posts()), stored);
  }

  TempFolder site_, data_;
  std::string database_;
};

// What a receiver gets, once for each response, signed: the page, the time
// and the answers with their labels; a slow receiver delays no respondent,
// and the settings show the outcome.
TEST_F(NotifyProcessTest, EachResponseArrivesOnceSignedAndNoRespondentWaits) {
  NotifyReceiver receiver;
  receiver.Delay(std::chrono::milliseconds(1500));
  Notify(receiver);
  auto serve = Start();
  PostResponses(*serve, 4, "r", std::chrono::milliseconds(1000));
  ExpectEachOnce(receiver);
  EXPECT_EQ(receiver.posts().size(), 4u);

  const auto json = nlohmann::json::parse(receiver.posts().front().body);
  EXPECT_EQ(json["page"], kPageName);
  EXPECT_EQ(json["title"], "My Product Survey");
  EXPECT_EQ(json["name"], "r0");
  EXPECT_THAT(json["received_at"].get<std::string>(),
              ::testing::MatchesRegex("20[0-9-]+T[0-9:]+Z"));
  const nlohmann::json expected = nlohmann::json::parse(R"j([
    {"question": "1", "text": "What product did you test?", "field": "1",
     "kind": "text", "value": "kettle"},
    {"question": "2", "text": "Would you use this product again?",
     "field": "2", "kind": "choice", "value": "b)", "label": "b) No"},
    {"question": "3",
     "text": "How would you rate the quality of the product?",
     "field": "3) a)", "kind": "check box", "value": "on", "label": "a) Good"}
  ])j");
  EXPECT_EQ(json["answers"], expected) << json.dump(1);
  const NotifyState state = OpenStore()->Notify(kPageName);
  EXPECT_EQ(state.waiting, 0);
  EXPECT_THAT(state.last_status.value_or(""), HasSubstr("HTTP 200, delivered"));
}

// A receiver that was down, or answered what asks for another try, gets
// every response once it is back, each once; meanwhile the settings show
// what waits and why.
TEST_F(NotifyProcessTest, AllArriveOnceTheReceiverIsBack) {
  for (const int trouble : {0, 503, 408, 429}) {  // 0: down
    SCOPED_TRACE(trouble);
    TempFolder data;
    database_ = data / "responses.sqlite";
    NotifyReceiver receiver;
    Notify(receiver);
    trouble ? receiver.Answer(trouble) : receiver.Down();
    auto serve = Start();
    PostResponses(*serve, 5);
    // Several rounds of failures, with pauses growing past the pace: waited
    // for, as a busy machine takes its time over them.
    if (trouble) {
      EXPECT_TRUE(receiver.WaitFor(
          [](const auto& posts) { return posts.size() >= 10; }, 60000));
    }
    // Each request is the pause between two looks at the status.
    nlohmann::json settings;
    for (const auto give_up =
             std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < give_up;) {
      settings = nlohmann::json::parse(
          Fetch(serve->port(), "GET", "/results/My%20Product%20Survey/settings",
                "Authorization: Bearer " + serve->token() + "\r\n")
              .body,
          nullptr, false);
      const auto status =
          settings.is_object()
              ? settings.value("notify_last_status", nlohmann::json())
              : nlohmann::json();
      if (status.is_string() &&
          status.get<std::string>().find(", trying again in ") !=
              std::string::npos) {
        break;
      }
    }
    EXPECT_EQ(settings.value("notify_waiting", -1), 5);
    const auto& status = settings["notify_last_status"];
    EXPECT_THAT(status.is_string() ? status.get<std::string>() : "",
                HasSubstr(", trying again in "));
    // The results page's Settings section tells the owner the same.
    EXPECT_THAT(
        Fetch(serve->port(), "GET", "/results/My%20Product%20Survey.htm",
              "Authorization: Bearer " + serve->token() + "\r\n")
            .body,
        HasSubstr("Waiting to be sent: 5<br>Last delivery: "));
    EXPECT_GE(receiver.posts().size(), trouble ? 10u : 0u);
    trouble ? receiver.Answer(200) : receiver.Up();
    ExpectEachOnce(receiver);
  }
}

// Neither a stop nor kill -9 loses a delivery: a stop ends a hanging post
// at once and leaves it waiting, as a kill leaves those owed; the next
// start sends them all.
TEST_F(NotifyProcessTest, NeitherAStopNorAKillLosesADelivery) {
  NotifyReceiver receiver;
  receiver.Delay(std::chrono::seconds(30));
  Notify(receiver);
  auto serve = Start();
  PostResponses(*serve, 1, "stopped");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // posting
  const auto stop = std::chrono::steady_clock::now();
  serve->Signal(SIGTERM);
  EXPECT_EQ(serve->Wait(), 0);
  // Ended at once, not after the receiver's 30 seconds; the margin is for
  // a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(10));
  EXPECT_EQ(OpenStore()->Notify(kPageName).last_status, std::nullopt);

  receiver.Down();
  serve = Start();
  PostResponses(*serve, 7, "killed");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  serve->Signal(SIGKILL);
  EXPECT_EQ(serve->Wait(), 128 + SIGKILL);
  EXPECT_EQ(OpenStore()->Notify(kPageName).waiting, 8);
  receiver.Delay(std::chrono::milliseconds(0));
  receiver.Up();
  serve = Start();
  ExpectEachOnce(receiver);
}

// Two processes on one PostgreSQL both send, and never the same response
// twice.
TEST_F(NotifyProcessTest, TwoProcessesOnPostgresSendEachOnce) {
  database_ = Postgres().Address("notify");
  NotifyReceiver receiver;
  receiver.Delay(std::chrono::milliseconds(30));
  Notify(receiver);
  auto first = Start();
  auto second = Start();
  std::thread other([&] { PostResponses(*second, 15, "b"); });
  PostResponses(*first, 15, "a");
  other.join();
  ExpectEachOnce(receiver);
  EXPECT_EQ(OpenStore()->Notify(kPageName).waiting, 0);
}

}  // namespace
}  // namespace pollwick

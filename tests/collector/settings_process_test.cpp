// A survey's settings through the real program: set by PUT, read by GET,
// and held by every process that shares the database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/collector/http_client.h"
#include "tests/collector/postgres_server.h"
#include "tests/collector/serve_process.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using namespace testing;

constexpr char kPage[] = "/My%20Product%20Survey.htm";
constexpr char kSettings[] = "/results/My%20Product%20Survey/settings";
constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";

class SettingsProcessTest : public ::testing::Test {
 protected:
  // Writes the survey page into the site folder before any test starts a server, so every process
  // serves the same page.
  SettingsProcessTest() {
    WriteFile(site_ / "My Product Survey.htm",
              SamplePage("00:00:00|01-01-2026"));
  }

  // Port 0 lets the system pick a free port. database_ is read at call time, so a test that
  // replaces it first points every later process at the new database. EXPECT rather than ASSERT
  // keeps the test running, and the process's stderr is printed when it did not start.
  std::unique_ptr<ServeProcess> Start(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {
        site_.folder(), "--listen", "127.0.0.1:0", "--database", database_};
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto serve = std::make_unique<ServeProcess>(arguments, data_ / "stderr");
    EXPECT_TRUE(serve->Started()) << ReadFile(data_ / "stderr");
    return serve;
  }

  static std::string Bearer(ServeProcess& serve) {
    // Each process has its own token, so a header built for one process belongs to that process
    // only.
    return "Authorization: Bearer " + serve.token() + "\r\n";
  }
  static HttpAnswer Put(ServeProcess& serve, const std::string& json) {
    // Sends `json` as the whole request body with the owner's bearer token.
    return Fetch(serve.port(), "PUT", kSettings,
                 Bearer(serve) + "Content-Type: application/json\r\n", json);
  }
  static std::string Settings(ServeProcess& serve) {
    // Only the body is returned and the status is not checked, so a failed read shows up as a
    // mismatch in the caller's comparison.
    return Fetch(serve.port(), "GET", kSettings, Bearer(serve)).body;
  }
  static HttpAnswer Post(ServeProcess& serve, const std::string& body,
                         const std::string& headers = "") {
    // No authorization is sent. Extra `headers` follow the Content-Type line and must end in
    // "\r\n" themselves.
    return Fetch(serve.port(), "POST", kPage, kForm + headers, body);
  }
  // The responses stored for the page, from its JSON.
  static int Responses(ServeProcess& serve) {
    const std::string json =
        Fetch(serve.port(), "GET", "/results/My%20Product%20Survey.json",
              Bearer(serve))
            .body;
    // The key is matched with its quote, colon and space, so "\"responses\": 5," sits 13
    // characters from `at`.
    const std::size_t at = json.find("\"responses\": ");
    // atoi reads the leading digits and stops at the comma. -1 when the key is absent keeps a
    // missing count apart from zero.
    return at == std::string::npos ? -1 : std::atoi(&json[at + 13]);
  }

  // `clients` posts at once, each its own body from its own address,
  // spread over `servers`; returns how many were answered 200.
  static int PostAtOnce(const std::vector<ServeProcess*>& servers, int clients,
                        const std::string& name = "c") {
    // Each thread builds its client and then waits here, so all posts leave together once the last
    // client is ready.
    std::latch ready(clients);
    // Atomic because every thread adds to the same counters at the same time.
    std::atomic<int> stored = 0, closed = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        const std::string from = "127.0.0." + std::to_string(10 + i);
        // Clients go round the servers in turn: with 20 clients and two servers, even ones use the
        // first and odd ones the second.
        HttpClient client(servers[i % servers.size()]->port(), from.c_str());
        ready.arrive_and_wait();
        const HttpAnswer answer = client.Ask(
            "POST", kPage, kForm, "UserName=" + name + std::to_string(i));
        stored += answer.status == 200;
        closed += answer.status == 410;
      });
    }
    for (auto& thread : threads) thread.join();
    // Each answer must be 200 or 410. Any other status leaves the sum short of `clients`.
    EXPECT_EQ(stored + closed, clients);
    return stored;
  }

  // The Cookie header of a browser that logged in with the token.
  static std::string LoggedIn(ServeProcess& serve) {
    // Logging in with the token in the query answers with a pollwick_token cookie.
    const HttpAnswer login =
        Fetch(serve.port(), "GET", "/results?token=" + serve.token());
    const std::size_t at = login.headers.find("pollwick_token=");
    EXPECT_NE(at, std::string::npos) << login.headers;
    // Takes "pollwick_token=…" up to the first ';', which drops the cookie's attributes, and sends
    // it back as a Cookie header.
    return "Cookie: " +
           login.headers.substr(at, login.headers.find(';', at) - at) + "\r\n";
  }
  // The form token in `page`'s Settings form.
  static std::string FormToken(const std::string& page) {
    // The token is the text between `value="` and the next quote.
    constexpr std::string_view kTokenField = "name=\"form_token\" value=\"";
    const std::size_t at = page.find(kTokenField);
    EXPECT_NE(at, std::string::npos);
    // Returns "" after recording the failure, so the caller's posts go on and fail on their own.
    if (at == std::string::npos) return "";
    const std::size_t start = at + kTokenField.size();
    return page.substr(start, page.find('"', start) - start);
  }

  // site_ holds the survey page; data_ holds stderr and the SQLite file.
  TempFolder site_, data_;
  // Built from data_, which is declared before it and so already exists. The Postgres test
  // replaces it before starting any process.
  std::string database_ = data_ / "responses.sqlite";
};

// A change that is not one leaves every setting as it was.
TEST_F(SettingsProcessTest, AWrongChangeIsRefusedWhole) {
  auto serve = Start();
  // Kept to prove at the end that none of the refused requests below changed anything.
  const std::string before = Settings(*serve);
  EXPECT_THAT(before, AllOf(HasSubstr("\"open\": true"),
                            HasSubstr("\"closes_after\": null"),
                            HasSubstr("\"notify_waiting\": 0"),
                            HasSubstr("\"notify_last_status\": null")));
  // Each body is malformed in one way, paired with text its 400 must name. The first also holds a
  // valid thank_you, which must not be applied either. notify_secret cannot be set. The last two
  // are an array and an unclosed object.
  const struct {
    std::string json;
    const char* reason;
  } kWrong[] = {
      {R"({"thank_you": "x", "nope": true})", "unknown setting nope"},
      {R"({"open": 1})", "open must be true or false"},
      {R"({"one_per_browser": "yes"})", "one_per_browser must be"},
      {R"({"closes_after": "5"})", "closes_after must be"},
      {R"({"closes_after": 0})", "closes_after must be"},
      {R"({"closes_after": 2.5})", "closes_after must be"},
      {R"({"closes_at": "2026-02-30T10:00"})", "closes_at must be"},
      {R"({"closes_at": "2026-02-03 10:00"})", "closes_at must be"},
      {R"({"thank_you": null})", "thank_you must be"},
      {R"({"notify_url": "ftp://example.test/"})", "notify_url must be"},
      {R"({"notify_secret": "mine"})", "unknown setting notify_secret"},
      {R"(["open", false])", "one JSON object"},
      {R"({"open": false)", "one JSON object"},
  };
  for (const auto& wrong : kWrong) {
    const HttpAnswer answer = Put(*serve, wrong.json);
    EXPECT_EQ(answer.status, 400) << wrong.json;
    EXPECT_THAT(answer.body, HasSubstr(wrong.reason)) << wrong.json;
  }
  // A browser's results cookie does not change settings; a page that is
  // not there has none.
  EXPECT_EQ(Fetch(serve->port(), "PUT", kSettings,
                  "Cookie: pollwick_token=1.a\r\n", R"({"open": false})")
                .status,
            401);
  // An unknown page is 404 even with a good token.
  EXPECT_EQ(Fetch(serve->port(), "PUT", "/results/none/settings",
                  Bearer(*serve), "{}")
                .status,
            404);
  // After 13 refused PUTs, one cookie-only PUT and one wrong page, the settings are byte for byte
  // as before.
  EXPECT_EQ(Settings(*serve), before);
  EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, 200);
}

// Each setting through the real server: closed and open again, the
// thank-you text, one response per browser, a post sent twice.
TEST_F(SettingsProcessTest, EachSettingHolds) {
  auto serve = Start();
  // A PUT answers with all the settings, including a generated notify_secret of 64 lowercase hex
  // digits.
  HttpAnswer changed = Put(*serve, R"({"open": false})");
  EXPECT_EQ(changed.status, 200);
  EXPECT_THAT(changed.body,
              AllOf(HasSubstr("\"open\": false"),
                    MatchesRegex("(.|\n)*\"notify_secret\": \"[0-9a-f]{64}\""
                                 "(.|\n)*")));
  // Both viewing and posting to the closed page give 410 with the closed notice inside the
  // survey's own page.
  for (const HttpAnswer& closed :
       {Fetch(serve->port(), "GET", kPage), Post(*serve, "UserName=late")}) {
    EXPECT_EQ(closed.status, 410);
    EXPECT_THAT(closed.body,
                AllOf(HasSubstr("<title>My Product Survey</title>"),
                      HasSubstr("This survey is closed.")));
  }
  // The late post was not stored.
  EXPECT_EQ(Responses(*serve), 0);

  // The raw string holds a JSON "\n" escape, which the server stores as a real newline.
  changed = Put(*serve, R"({"open": true, "one_per_browser": true,
                           "thank_you": "Merci <b>bien</b>!\nSee you."})");
  EXPECT_THAT(changed.body,
              HasSubstr(R"("thank_you": "Merci <b>bien</b>!\nSee you.")"));
  const HttpAnswer thanked = Post(*serve, "UserName=first");
  EXPECT_EQ(thanked.status, 200);
  // The custom text replaces the stock saved message. Its markup is escaped and its newline kept.
  EXPECT_THAT(thanked.body,
              AllOf(HasSubstr("<h1>My Product Survey</h1>"),
                    HasSubstr("Merci &lt;b&gt;bien&lt;/b&gt;!\nSee you."),
                    HasSubstr("name=\"viewport\""),
                    Not(HasSubstr("Your answers have been saved"))));
  const std::size_t start = thanked.headers.find("Set-Cookie: ");
  ASSERT_NE(start, std::string::npos) << thanked.headers;
  // 12 is the length of "Set-Cookie: "; the cookie runs from there to the first ';'.
  const std::string cookie = thanked.headers.substr(
      start + 12, thanked.headers.find(';', start) - start - 12);
  // 31536000 seconds is 365 × 86400, a year of 365 days.
  EXPECT_THAT(thanked.headers, HasSubstr("; Max-Age=31536000;"));
  // A keyless post's cookie names no response, only that it answered.
  EXPECT_THAT(cookie, MatchesRegex("pollwick_answered_[0-9a-f]{16}=\\.[0-9]+"
                                   "\\.[0-9a-f]{32}"));
  const HttpAnswer again =
      Post(*serve, "UserName=second", "Cookie: a=b; " + cookie + "\r\n");
  EXPECT_EQ(again.status, 409);
  EXPECT_THAT(again.body, HasSubstr("You have already answered this survey."));
  // The browser resends the post that gave it the cookie: answered as
  // stored, not refused.
  EXPECT_EQ(Post(*serve, "UserName=first", "Cookie: " + cookie + "\r\n").status,
            200);
  // One stored: the resend counted as the first, and the second was refused.
  EXPECT_EQ(Responses(*serve), 1);

  // Pressed twice: both answered as stored, stored once; another client's
  // same answers are its own.
  EXPECT_EQ(
      Put(*serve, R"({"one_per_browser": false, "thank_you": ""})").status,
      200);
  for (int i = 0; i < 2; ++i) {
    const HttpAnswer twice = Post(*serve, "UserName=twice&2=+a%29");
    EXPECT_EQ(twice.status, 200);
    EXPECT_THAT(twice.body,
                HasSubstr("Thank you. Your answers have been saved."));
  }
  HttpClient other(serve->port(), "127.0.0.2");
  EXPECT_EQ(other.Ask("POST", kPage, kForm, "UserName=twice&2=+a%29").status,
            200);
  EXPECT_EQ(Responses(*serve), 3);

  // The last post a page takes, resent, is answered as stored too.
  EXPECT_EQ(Put(*serve, R"({"closes_after": 3})").status, 200);
  EXPECT_EQ(Post(*serve, "UserName=twice&2=+a%29").status, 200);
  EXPECT_EQ(Post(*serve, "UserName=late").status, 410);
  EXPECT_EQ(Responses(*serve), 3);
  // The owner sees why a page switched open takes no answers.
  EXPECT_THAT(Fetch(serve->port(), "GET", "/results/My%20Product%20Survey.htm",
                    "Authorization: Bearer " + serve->token() + "\r\n")
                  .body,
              HasSubstr("Closed now: it holds 3 responses, as many as it "
                        "takes."));
}

// "YYYY-MM-DDTHH:MM" of UTC now plus `hours`.
std::string UtcWallClock(int hours) {
  // 3600 seconds per hour. gmtime_r breaks the moment into UTC fields without touching shared
  // state.
  const std::time_t at = std::time(nullptr) + hours * 3600;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  // "YYYY-MM-DDTHH:MM" is 16 characters plus the terminator, well within 32.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &utc);
  return text;
}

// closes_at is read in the results' time zone, here 14 hours ahead of
// UTC: an hour ahead of UTC's wall clock has passed there, fifteen have not.
TEST_F(SettingsProcessTest, ClosesAtAMinuteOfTheResultsZone) {
  // In the tz database Etc/GMT-14 means UTC+14. UTC+1 as a wall clock there was 13 hours ago,
  // while UTC+15 is still an hour away.
  auto serve = Start({"--time-zone", "Etc/GMT-14"});
  const struct {
    std::string closes_at;
    int status;
  } kCases[] = {
      {UtcWallClock(1), 410},
      {UtcWallClock(15), 200},
      {"2020-01-01T00:00", 410},
  };
  // Counts the cases expected to store a post; only the 200 case adds one.
  int stored = 0;
  for (const auto& test : kCases) {
    ASSERT_EQ(
        Put(*serve, R"({"closes_at": ")" + test.closes_at + R"("})").status,
        200);
    EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, test.status)
        << test.closes_at;
    EXPECT_EQ(Post(*serve, "UserName=" + test.closes_at).status, test.status)
        << test.closes_at;
    stored += test.status == 200;
  }
  EXPECT_EQ(Responses(*serve), stored);
  // null clears closes_at, and the page opens again.
  ASSERT_EQ(Put(*serve, R"({"closes_at": null})").status, 200);
  EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, 200);
}

// The results page's Settings section: a form with the session's form
// token; without it, or from another site, nothing changes.
TEST_F(SettingsProcessTest, TheResultsPageChangesTheSettings) {
  auto serve = Start();
  const std::string cookie = LoggedIn(*serve);
  const HttpAnswer page =
      Fetch(serve->port(), "GET", "/results/My%20Product%20Survey.htm", cookie);
  EXPECT_THAT(page.body,
              AllOf(HasSubstr("<h2>Settings</h2>"),
                    HasSubstr("action=\"" + std::string(kSettings) + "\""),
                    HasSubstr("name=\"open\" value=\"1\" checked")));
  const std::string token = FormToken(page.body);
  // open is left out, so saving this form sets open to false. The CRLF in thank_you is stored as a
  // single "\n", as checked below.
  const std::string form =
      "closes_at=&closes_after=3&one_per_browser=1&thank_you=Merci%0D%0Abien"
      "&allow_changes=1&notify_url=&form_token=";
  const std::string before = Settings(*serve);
  // Missing token, token with a '0' prefixed, right token from a foreign Origin: 403. No session
  // cookie: 401.
  const struct {
    std::string headers, token;
    int status;
  } kRefused[] = {
      {cookie, "", 403},
      {cookie, "0" + token, 403},
      {cookie + "Origin: http://elsewhere.test\r\n", token, 403},
      {"", token, 401},
  };
  for (const auto& test : kRefused) {
    EXPECT_EQ(Fetch(serve->port(), "POST", kSettings, kForm + test.headers,
                    form + test.token)
                  .status,
              test.status)
        << test.headers;
  }
  EXPECT_EQ(Settings(*serve), before);
  const HttpAnswer saved =
      Fetch(serve->port(), "POST", kSettings, kForm + cookie, form + token);
  // A 303 takes the browser back to the Settings section of the results page.
  EXPECT_EQ(saved.status, 303);
  EXPECT_THAT(
      saved.headers,
      HasSubstr("Location: /results/My%20Product%20Survey.htm#settings"));
  EXPECT_THAT(
      Settings(*serve),
      AllOf(HasSubstr("\"open\": false"), HasSubstr("\"closes_after\": 3"),
            HasSubstr("\"one_per_browser\": true"),
            HasSubstr("\"thank_you\": \"Merci\\nbien\"")));
  // The page is now closed, because the saved form had no open box.
  EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, 410);
}

// What respondents get, in the same form: each control is there, a
// wrong value is refused with its reason and changes nothing, and the
// right ones are taken.
TEST_F(SettingsProcessTest, TheResultsFormSetsWhatRespondentsGet) {
  auto serve = Start();
  const std::string cookie = LoggedIn(*serve);
  const auto page = [&] {
    return Fetch(serve->port(), "GET", "/results/My%20Product%20Survey.htm",
                 cookie)
        .body;
  };
  // open=1 keeps the page open. The same token is used by both posts below.
  const std::string form = "open=1&form_token=" + FormToken(page());
  const std::string before = Settings(*serve);
  // A change_minutes of 0 is refused, and with it the whole form.
  const HttpAnswer refused = Fetch(serve->port(), "POST", kSettings,
                                   kForm + cookie, form + "&change_minutes=0");
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(refused.body, HasSubstr("change_minutes must be a whole number"));
  EXPECT_EQ(Settings(*serve), before);
  // required "1, 3" (%2C and + decoded) is stored as the list ["1", "3"]. allow_changes is absent,
  // so it is stored as false.
  EXPECT_EQ(Fetch(serve->port(), "POST", kSettings, kForm + cookie,
                  form + "&language=de&page_style=as-written&kiosk=1&"
                         "change_minutes=15&required=1%2C+3")
                .status,
            303);
  // Kept, an absent box as false, and shown by the form again.
  EXPECT_THAT(
      Settings(*serve),
      AllOf(HasSubstr("\"language\": \"de\""),
            HasSubstr("\"page_style\": \"as-written\""),
            HasSubstr("\"allow_changes\": false"), HasSubstr("\"kiosk\": true"),
            HasSubstr("\"change_minutes\": 15"),
            HasSubstr("\"required\": [\n    \"1\",\n    \"3\"\n  ]")));
  // The form shows each value again: allow_changes without "checked", and required joined back
  // into "1, 3".
  EXPECT_THAT(page(), AllOf(HasSubstr("<option value=\"de\" selected>"),
                            HasSubstr("<option value=\"as-written\" selected>"),
                            HasSubstr("name=\"allow_changes\" value=\"1\">"),
                            HasSubstr("name=\"kiosk\" value=\"1\" checked"),
                            HasSubstr("name=\"change_minutes\" value=\"15\""),
                            HasSubstr("name=\"required\" value=\"1, 3\"")));
}

TEST_F(SettingsProcessTest, ClosesAfterFiveWithTwentyPostingAtOnce) {
  auto serve = Start();
  ASSERT_EQ(Put(*serve, R"({"closes_after": 5})").status, 200);
  // Twenty posts race against a limit of five: exactly five are stored and fifteen get 410.
  EXPECT_EQ(PostAtOnce({serve.get()}, 20), 5);
  EXPECT_EQ(Responses(*serve), 5);
  EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, 410);
  // Room for one more opens the page again.
  ASSERT_EQ(Put(*serve, R"({"closes_after": 6})").status, 200);
  EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, 200);
  // Raising the limit to 6 leaves room for one: of four racing posts, one is stored.
  EXPECT_EQ(PostAtOnce({serve.get()}, 4, "d"), 1);
  EXPECT_EQ(Responses(*serve), 6);
}

TEST_F(SettingsProcessTest, ClosesAfterFiveAcrossTwoProcessesOnPostgres) {
  PostgresServer postgres;
  // Set before either Start, so both processes share this Postgres database.
  database_ = postgres.Address();
  auto first = Start();
  auto second = Start();
  ASSERT_EQ(Put(*first, R"({"closes_after": 5})").status, 200);
  // A change made through the first process is read back through the second.
  EXPECT_THAT(Settings(*second), HasSubstr("\"closes_after\": 5"));
  // Ten posts go to each process, yet only five are stored in all.
  EXPECT_EQ(PostAtOnce({first.get(), second.get()}, 20), 5);
  EXPECT_EQ(Responses(*second), 5);
  EXPECT_EQ(Fetch(second->port(), "GET", kPage).status, 410);
}

}  // namespace
}  // namespace pollwick

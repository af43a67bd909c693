// The real program: start-up, crashes, shutdown under load, hostile and
// slow clients, and two processes on one PostgreSQL.
#include "tests/collector/serve_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector/store/sqlite_store.h"
#include "collector/store/tallies.h"
#include "tests/collector/http_client.h"
#include "tests/collector/postgres_server.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using namespace testing;

constexpr char kPage[] = "/My%20Product%20Survey.htm";
constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";

// Each line of `log` is one of ours, an access line or a "pollwick: " one,
// with no control character in it.
void ExpectOneLineEach(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line,
                MatchesRegex("(pollwick: |20[-0-9T:]+Z )[^\x01-\x1f\x7f]*"));
  }
}

class ServeProcessTest : public ::testing::Test {
 protected:
  ServeProcessTest() {
    WriteFile(site_ / "My Product Survey.htm",
              SamplePage("00:00:00|01-01-2026"));
    WriteFile(site_ / "background.gif", "GIF89a");
  }

  std::unique_ptr<ServeProcess> Start(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {
        site_.folder(), "--listen", "127.0.0.1:0", "--database", database_};
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto serve = std::make_unique<ServeProcess>(arguments, errors_file());
    EXPECT_TRUE(serve->Started()) << ReadFile(errors_file());
    return serve;
  }

  std::string errors_file() { return data_ / "stderr"; }

  // `target` asked of `serve` with its token.
  static HttpAnswer Results(ServeProcess& serve, const std::string& target) {
    return Fetch(serve.port(), "GET", target,
                 "Authorization: Bearer " + serve.token() + "\r\n");
  }

  // The responses a server holds for the sample page, from its JSON.
  static int Responses(ServeProcess& serve) {
    const HttpAnswer json =
        Results(serve, "/results/My%20Product%20Survey.json");
    const std::size_t at = json.body.find("\"responses\": ");
    return at == std::string::npos ? -1 : std::atoi(&json.body[at + 13]);
  }

  // Posts from `clients` keep-alive connections until `stop`, and keeps
  // the names whose post was answered 200.
  void PostUntilStopped(std::uint16_t port, int clients,
                        std::atomic<bool>& stop) {
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
      threads.emplace_back([&, client] {
        HttpClient connection(port);
        for (int i = 0; !stop; ++i) {
          const std::string name = "c" + std::to_string(port) + "-" +
                                   std::to_string(client) + "-" +
                                   std::to_string(i);
          const HttpAnswer answer =
              connection.Ask("POST", kPage, kForm,
                             "UserName=" + name + "&2=+a%29&3%29+a%29=on");
          if (answer.status != 200) return;
          std::lock_guard lock(acknowledged_mutex_);
          acknowledged_.insert(name);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }

  // The names stored in the database file.
  std::set<std::string> StoredNames() {
    SqliteStore store(database_);
    std::set<std::string> names;
    std::int64_t after = 0;
    for (;;) {
      const auto rows =
          store.ResponsesAfter("My Product Survey.htm", after, 1000);
      if (rows.empty()) break;
      for (const auto& row : rows) names.insert(row.fields[0].value);
      after = rows.back().seq;
    }
    return names;
  }

  TempFolder site_, data_;
  std::string database_ = data_ / "responses.sqlite";
  std::mutex acknowledged_mutex_;
  std::set<std::string> acknowledged_;
};

TEST_F(ServeProcessTest, TellsWhereItListensAndLogsEachRequest) {
  auto serve = Start();
  EXPECT_THAT(serve->listening(),
              MatchesRegex("listening on http://127\\.0\\.0\\.1:[0-9]+/"));
  EXPECT_EQ(serve->results(),
            "results: http://127.0.0.1:" + std::to_string(serve->port()) +
                "/results?token=" + serve->token());
  EXPECT_THAT(serve->token(), MatchesRegex("[0-9a-f]{32}"));
  const HttpAnswer page = Fetch(serve->port(), "GET", kPage);
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.headers,
              HasSubstr("Content-Type: text/html; charset=iso-8859-1"));
  EXPECT_EQ(page.body, SamplePage("00:00:00|01-01-2026"));
  // Requests follow each other on one kept-alive connection.
  HttpClient kept(serve->port());
  EXPECT_EQ(kept.Ask("GET", "/background.gif").status, 200);
  EXPECT_EQ(kept.Ask("HEAD", kPage).status, 200);
  EXPECT_EQ(kept.Ask("POST", kPage, kForm, "UserName=kept").status, 200);
  EXPECT_EQ(kept.Ask("GET", kPage).body, SamplePage("00:00:00|01-01-2026"));
  const HttpAnswer with_token =
      Fetch(serve->port(), "GET", "/results?token=" + serve->token());
  EXPECT_EQ(with_token.status, 303);
  serve->Signal(SIGINT);
  EXPECT_EQ(serve->Wait(), 0);
  // One access line per request, and the token in none.
  const std::string log = ReadFile(errors_file());
  EXPECT_THAT(log,
              HasSubstr(" 127.0.0.1 GET /My%20Product%20Survey.htm 200\n"));
  EXPECT_THAT(log, HasSubstr(" 127.0.0.1 GET /results 303\n"));
  EXPECT_THAT(log, Not(HasSubstr(serve->token())));
}

TEST_F(ServeProcessTest, RefusesWhatItCannotServe) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } kCases[] = {
      // libpq says why over two lines; the report keeps them on one.
      {{site_.folder(), "--database", "postgresql://127.0.0.1:1/none"},
       1,
       "cannot connect to PostgreSQL"},
      {{}, 2, "usage: pollwick serve FOLDER"},
      {{site_.folder(), "--token", "a b"}, 2, "--token may hold only"},
      {{site_.folder(), "--token", "short-token"}, 2, "at least 16"},
      {{data_ / "none", "--database", database_}, 1, "is not a folder"},
      {{site_.folder(), "--database", data_ / "stderr/x/db"},
       1,
       "cannot make the folder"},
      {{site_.folder(), "--database", database_, "--listen", "192.0.2.1:80"},
       1,
       "cannot listen on 192.0.2.1:80"},
  };
  for (const auto& test : kCases) {
    std::filesystem::remove(errors_file());
    ServeProcess serve(test.arguments, errors_file());
    EXPECT_EQ(serve.Line(5000), "");
    EXPECT_EQ(serve.Wait(), test.status) << test.message;
    const std::string errors = ReadFile(errors_file());
    EXPECT_THAT(errors, HasSubstr(test.message));
    // One line of complaint; a usage error adds the usage's four.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'),
              test.status == 2 ? 5 : 1)
        << errors;
  }
}

// Every post answered 200 is in the database after kill -9 at three moments
// of a stream of posts, and after SIGTERM under load, which exits 0. Each
// restart keeps the token.
TEST_F(ServeProcessTest, NoAcknowledgedAnswerIsLostToKillOrTerm) {
  const struct {
    int signal;
    int exit;
    int after_ms;
  } kRounds[] = {{SIGKILL, 128 + SIGKILL, 700},
                 {SIGKILL, 128 + SIGKILL, 850},
                 {SIGKILL, 128 + SIGKILL, 1000},
                 {SIGTERM, 0, 800}};
  std::string token;
  for (const auto& round : kRounds) {
    // One address posts the whole stream: no limit may end it first.
    auto serve = Start({"--max-posts-per-minute", "0"});
    if (token.empty()) token = serve->token();
    EXPECT_EQ(serve->token(), token);
    const std::size_t before = acknowledged_.size();
    std::atomic<bool> stop = false;
    std::thread posting([&] { PostUntilStopped(serve->port(), 6, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(round.after_ms));
    serve->Signal(round.signal);
    EXPECT_EQ(serve->Wait(), round.exit) << ReadFile(errors_file());
    stop = true;
    posting.join();
    EXPECT_GT(acknowledged_.size(), before + 10) << "signal " << round.signal;
    EXPECT_FALSE(HttpClient(serve->port()).connected());
  }

  auto restarted = Start();
  EXPECT_GE(Responses(*restarted), static_cast<int>(acknowledged_.size()));
  const std::set<std::string> stored = StoredNames();
  for (const std::string& name : acknowledged_) {
    EXPECT_TRUE(stored.count(name)) << name << " was answered, then lost";
  }
}

TEST_F(ServeProcessTest, HostileRequestsGetTheirStatusAndStoreNothing) {
  auto serve = Start({"--max-body", "2000"});
  const std::uint16_t port = serve->port();
  const std::string post = "POST /My%20Product%20Survey.htm HTTP/1.1\r\n";
  const std::string form = std::string("Host: x\r\n") + kForm;
  const struct {
    std::string request;
    int status;
  } kCases[] = {
      {"GET /../../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"GET /..%2f..%2fetc%2fpasswd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"GET /%00 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"POST /nothing.htm HTTP/1.1\r\n" + form + "Content-Length: 3\r\n\r\na=1",
       404},
      {post + "Host: x\r\nContent-Type: text/plain\r\n" +
           "Content-Length: 3\r\n\r\na=1",
       415},
      {post + form + "Content-Length: 100000\r\n\r\na=1", 413},
      {post + form + "Transfer-Encoding: chunked\r\n\r\n7d0\r\n" +
           std::string(2000, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n",
       413},
      {post + form + "Content-Length: 5\r\n\r\na=%zz", 400},
      {"PUT /x.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 405},
  };
  for (const auto& test : kCases) {
    HttpClient client(port);
    ASSERT_TRUE(client.Send(test.request));
    const HttpAnswer answer = client.Read();
    EXPECT_EQ(answer.status, test.status) << test.request.substr(0, 60);
    EXPECT_THAT(answer.body, Not(HasSubstr("root:")));
  }
  EXPECT_EQ(Responses(*serve), 0);
  EXPECT_EQ(Fetch(port, "POST", kPage, kForm, "UserName=ok").status, 200);
  EXPECT_EQ(Responses(*serve), 1);
}

// Past its posts a client is told when to come back, and no other client
// waits for it; a path with control characters stays one line of the log.
TEST_F(ServeProcessTest, PostsPastTheLimitWaitAndTheLogKeepsOneLineEach) {
  auto serve = Start({"--max-posts-per-minute", "2"});
  const std::uint16_t port = serve->port();
  for (int status : {200, 200, 429}) {
    const HttpAnswer answer = Fetch(port, "POST", kPage, kForm, "UserName=x");
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.headers.find("\r\nRetry-After: ") != std::string::npos,
              status == 429);
  }
  HttpClient other(port, "127.0.0.2");
  EXPECT_EQ(other.Ask("POST", kPage, kForm, "UserName=y").status, 200);
  EXPECT_EQ(other.Ask("GET", "/a\x1b[2J\rb\x7f").status, 404);
  serve->Signal(SIGINT);
  EXPECT_EQ(serve->Wait(), 0);
  const std::string log = ReadFile(errors_file());
  EXPECT_THAT(log, HasSubstr(" 127.0.0.1 POST " + std::string(kPage) + " 429"));
  EXPECT_THAT(log, HasSubstr(" GET /a\\x1b[2J\\rb\\x7f 404\n"));
  ExpectOneLineEach(log);
}

// A body of exactly --max-body bytes is stored whole and one byte more is
// 413, whether the length comes first or the body comes in chunks.
TEST_F(ServeProcessTest, TakesABodyOfExactlyMaxBodyWholeAndNotOneByteMore) {
  constexpr std::size_t kMax = 3000;
  auto serve = Start({"--max-body", std::to_string(kMax)});
  const struct {
    std::size_t size;
    bool chunked;
    int status;
  } kCases[] = {{kMax - 1, false, 200}, {kMax, false, 200},
                {kMax + 1, false, 413}, {kMax - 1, true, 200},
                {kMax, true, 200},      {kMax + 1, true, 413}};
  // name -> the length of its text answer, as sent and as stored
  std::map<std::string, std::size_t> sent, stored;
  for (const auto& test : kCases) {
    const std::string name = "n" + std::to_string(test.size) +
                             (test.chunked ? "-chunked" : "-length");
    std::string body = "UserName=" + name + "&1=";
    body.resize(test.size, 'a');
    std::string request = std::string("POST ") + kPage +
                          " HTTP/1.1\r\nHost: x\r\n" + kForm +
                          "Connection: close\r\n";
    if (test.chunked) {
      request += "Transfer-Encoding: chunked\r\n\r\n";
      for (std::size_t at = 0; at < body.size(); at += 1024) {
        const std::string chunk = body.substr(at, 1024);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        request += size + chunk + "\r\n";
      }
      request += "0\r\n\r\n";
    } else {
      request +=
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    HttpClient client(serve->port());
    ASSERT_TRUE(client.Send(request));
    EXPECT_EQ(client.Read().status, test.status) << name;
    if (test.status == 200) sent[name] = body.size() - body.find("&1=") - 3;
  }
  SqliteStore store(database_);
  for (const auto& row : store.ResponsesAfter("My Product Survey.htm", 0, 10)) {
    stored[PostedValue(row.fields, "UserName")] =
        PostedValue(row.fields, "1").size();
  }
  EXPECT_EQ(stored, sent);
}

// Dozens of clients from other addresses, sending a byte now and then,
// hold connections but no thread: a normal visitor is served at once. (A
// server they held would keep it waiting for as long as they trickle.)
TEST_F(ServeProcessTest, SlowClientsDoNotDelayOthers) {
  auto serve = Start();
  const std::uint16_t port = serve->port();
  std::vector<std::unique_ptr<HttpClient>> slow;
  for (int i = 0; i < 48; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i);
    slow.push_back(std::make_unique<HttpClient>(port, from.c_str()));
    if (i % 2 == 0) {
      slow.back()->Send(
          "POST /My%20Product%20Survey.htm HTTP/1.1\r\nHost: x\r\n" +
          std::string(kForm) + "Content-Length: 500\r\n\r\nUserName=s");
    } else {
      slow.back()->Send("GET /My%20Product%20Survey.htm HTTP/1.1\r\nHo");
    }
  }
  std::atomic<bool> stop = false;
  std::thread trickle([&] {
    while (!stop) {
      for (auto& client : slow) client->Send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(port, "GET", kPage).status, 200);
    EXPECT_EQ(Fetch(port, "POST", kPage, kForm, "UserName=quick").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop = true;
  trickle.join();

  // One address gets only so many connections.
  std::vector<std::unique_ptr<HttpClient>> crowd;
  int closed = 0;
  for (int i = 0; i < 40; ++i) {
    crowd.push_back(std::make_unique<HttpClient>(port, "127.0.0.99"));
  }
  for (auto& client : crowd) closed += client->ClosedWithin(50) ? 1 : 0;
  EXPECT_GE(closed, 8);
  EXPECT_EQ(Responses(*serve), 5);
}

TEST_F(ServeProcessTest, TwoProcessesShareOnePostgres) {
  auto postgres = std::make_unique<PostgresServer>();
  database_ = postgres->Address();
  auto first = Start();
  auto second = Start();
  EXPECT_EQ(first->token(), second->token());
  std::vector<std::thread> posting;
  for (ServeProcess* serve : {first.get(), second.get()}) {
    posting.emplace_back([&, serve] {
      HttpClient client(serve->port());
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(client
                      .Ask("POST", kPage, kForm,
                           "UserName=" + std::to_string(serve->port()) + "-" +
                               std::to_string(i) + "&2=+b%29")
                      .status,
                  200);
      }
    });
  }
  for (auto& thread : posting) thread.join();
  EXPECT_EQ(Responses(*first), 24);
  EXPECT_EQ(Responses(*second), 24);
  const HttpAnswer json =
      Results(*second, "/results/My%20Product%20Survey.json");
  EXPECT_THAT(json.body, HasSubstr(R"j("value": "b)", "label": "b) No", )j"
                                   R"j("count": 24})j"));
  const HttpAnswer csv = Results(*first, "/results/My%20Product%20Survey.csv");
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 25);

  // The database gone: each request is refused, the servers stay.
  postgres.reset();
  EXPECT_EQ(Fetch(first->port(), "POST", kPage, kForm, "UserName=x").status,
            503);
  EXPECT_EQ(Results(*second, "/results/My%20Product%20Survey.json").status,
            503);
  EXPECT_EQ(Fetch(second->port(), "GET", kPage).status, 200);
  first->Signal(SIGTERM);
  second->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(second->Wait(), 0);
}

}  // namespace
}  // namespace pollwick

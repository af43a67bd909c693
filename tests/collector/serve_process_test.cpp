// The real program: start-up, crashes, shutdown under load, hostile and
// slow clients, and two processes on one PostgreSQL.
#include "tests/collector/serve_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collector/store/sqlite_store.h"
#include "tests/collector/http_client.h"
#include "tests/collector/postgres_server.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using namespace testing;

constexpr char kPage[] = "/My%20Product%20Survey.htm";
constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";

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
    ServeProcess serve(test.arguments, errors_file());
    EXPECT_EQ(serve.Line(5000), "");
    EXPECT_EQ(serve.Wait(), test.status) << test.message;
    EXPECT_THAT(ReadFile(errors_file()), HasSubstr(test.message));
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
    auto serve = Start();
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

// The answers are their owner's alone: the database, its -wal and -shm
// files and the token file are 0600, in folders made 0700, under the usual
// umask. A database that an older start left readable by all is tightened.
TEST_F(ServeProcessTest, KeepsTheAnswersPrivate) {
  const mode_t umask_before = umask(022);
  { SqliteStore older(database_); }
  WriteFile(database_ + "-wal", "");
  WriteFile(database_ + ".token", "older-token-0123456789\n");
  for (const std::string& file :
       {database_, database_ + "-wal", database_ + ".token"}) {
    chmod(file.c_str(), 0644);
  }
  auto tightened = Start();
  EXPECT_EQ(tightened->token(), "older-token-0123456789");
  const std::string fresh = data_ / "made/for/it/responses.sqlite";
  database_ = fresh;
  auto made = Start();
  umask(umask_before);
  for (ServeProcess* serve : {tightened.get(), made.get()}) {
    EXPECT_EQ(Fetch(serve->port(), "POST", kPage, kForm, "UserName=x").status,
              200);
  }
  const std::string older = data_ / "responses.sqlite";
  const struct {
    std::string path;
    mode_t mode;
  } kFiles[] = {
      {older, 0600},
      {older + "-wal", 0600},
      {older + "-shm", 0600},
      {older + ".token", 0600},
      {fresh, 0600},
      {fresh + "-wal", 0600},
      {fresh + "-shm", 0600},
      {fresh + ".token", 0600},
      {data_ / "made", 0700},
      {data_ / "made/for", 0700},
      {data_ / "made/for/it", 0700},
  };
  for (const auto& file : kFiles) {
    struct stat status {};
    EXPECT_EQ(stat(file.path.c_str(), &status), 0) << file.path;
    EXPECT_EQ(status.st_mode & 07777, file.mode) << file.path;
  }
}

// A file that reaches the size limit (ulimit -f) costs the posts that
// needed it a 503, never the process; once the limit is raised on the
// running server, posts are stored again, and its log goes on.
TEST_F(ServeProcessTest, OutlivesTheFileSizeLimit) {
  auto serve = Start();
  EXPECT_EQ(Fetch(serve->port(), "POST", kPage, kForm, "UserName=a").status,
            200);
  const auto limit = [&](rlim_t bytes) {
    const rlimit size{bytes, RLIM_INFINITY};
    ASSERT_EQ(prlimit(serve->pid(), RLIMIT_FSIZE, &size, nullptr), 0);
  };
  // First the database's log may not grow, then no file, the log neither.
  for (const rlim_t bytes : {16384, 1}) {
    limit(bytes);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Fetch(serve->port(), "POST", kPage, kForm, "UserName=b").status,
                503);
    }
  }
  limit(RLIM_INFINITY);
  EXPECT_EQ(Fetch(serve->port(), "POST", kPage, kForm, "UserName=c").status,
            200);
  EXPECT_EQ(Responses(*serve), 2);
  serve->Signal(SIGTERM);
  EXPECT_EQ(serve->Wait(), 0);
  EXPECT_THAT(ReadFile(errors_file()),
              AllOf(HasSubstr("could not store 1 of 1 response(s): database: "
                              "disk I/O error\n"),
                    HasSubstr("pollwick: stopping\n")));
  EXPECT_EQ(StoredNames(), (std::set<std::string>{"a", "c"}));
}

// Two processes on one database, each counting in a slot of its own, add
// up exactly; half the posts carry a User-Agent that is not UTF-8, which
// PostgreSQL's text columns refuse, and are stored like the rest.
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
        const std::string agent =
            i % 2 ? "User-Agent: Mozilla\xff\xc3(\r\n" : "";
        EXPECT_EQ(client
                      .Ask("POST", kPage, kForm + agent,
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

// The real program: start-up, crashes, shutdown under load, hostile and
// slow clients, and two processes on one PostgreSQL.
#include "tests/collector/serve_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector/store/sqlite_store.h"
#include "collector/store/tallies.h"
#include "tests/collector/http_client.h"
#include "tests/collector/postgres_server.h"
#include "tests/collector/read_back.h"
#include "tests/collector/tls_client.h"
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

// Each line of `log` is one of ours, an access line or a "pollwick: " one,
// with no control character in it.
void ExpectOneLineEach(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line,
                MatchesRegex("(pollwick: |20[-0-9T:]+Z )[^\x01-\x1f\x7f]*"));
  }
}

// A self-signed certificate for `name` and its key, made by openssl.
void MakeCertificate(const std::string& cert, const std::string& key,
                     const std::string& name) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -days 2 -subj /CN=" +
      name + " -keyout '" + key + "' -out '" + cert + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Lets this process hold many sockets.
void OpenManyFiles() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

// Connections that send a request a byte at a time from many loopback
// addresses and come back when the server ends them; half stall in the
// head, half in the body of a post.
class SlowCrowd {
 public:
  SlowCrowd(std::uint16_t port, int addresses, int connections)
      : port_(port),
        addresses_(addresses),
        fds_(connections, -1),
        opened_(connections) {
    for (int i = 0; i < connections; ++i) Open(i);
  }
  ~SlowCrowd() {
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  // One byte more on each connection; those the server ended are opened
  // again, and counted when they had lived long enough to have been ended
  // by a deadline rather than turned away at once.
  void Trickle() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (!Ended(fds_[i])) continue;
      const bool head = i % 2;
      if (now - opened_[i] > std::chrono::seconds(head ? 9 : 4)) {
        ++(head ? heads_cut_ : bodies_cut_);
      }
      close(fds_[i]);
      Open(i);
    }
  }

  int heads_cut() const { return heads_cut_; }
  int bodies_cut() const { return bodies_cut_; }

 private:
  static bool Ended(int fd) {
    char byte;
    if (recv(fd, &byte, 1, MSG_DONTWAIT) >= 0) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;
    return send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
           errno != EAGAIN && errno != EWOULDBLOCK;
  }

  void Open(std::size_t i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const std::string from =
        "127.0.0." + std::to_string(2 + static_cast<int>(i) % addresses_);
    inet_pton(AF_INET, from.c_str(), &address.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string start =
        i % 2 ? "GET /My%20Product%20Survey.htm HTTP/1.1\r\nHo"
              : std::string("POST /My%20Product%20Survey.htm HTTP/1.1\r\n") +
                    "Host: x\r\n" + kForm +
                    "Content-Length: 500\r\n\r\nUserName=s";
    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    fds_[i] = fd;
    opened_[i] = std::chrono::steady_clock::now();
  }

  const std::uint16_t port_;
  const int addresses_;
  std::vector<int> fds_;
  std::vector<std::chrono::steady_clock::time_point> opened_;
  int heads_cut_ = 0, bodies_cut_ = 0;
};

// The remote addresses stored in an SQLite database, oldest first.
std::vector<std::string> StoredRemotes(const std::string& database) {
  sqlite3* db = nullptr;
  std::vector<std::string> remotes;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT remote FROM responses ORDER BY seq", -1,
                       &query, nullptr);
    while (query && sqlite3_step(query) == SQLITE_ROW) {
      remotes.emplace_back(
          reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return remotes;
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
    const auto counts = nlohmann::json::parse(json.body, nullptr, false);
    return counts.is_object() ? counts.value("responses", -1) : -1;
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
          store.ResponsesAfter("My Product Survey.htm", {}, after, 1000);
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
  const std::string written = std::string(kPage) + "?as-written";
  const HttpAnswer page = Fetch(serve->port(), "GET", written);
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.headers,
              HasSubstr("Content-Type: text/html; charset=iso-8859-1"));
  EXPECT_EQ(page.body, SamplePage("00:00:00|01-01-2026"));
  // Requests follow each other on one kept-alive connection.
  HttpClient kept(serve->port());
  EXPECT_EQ(kept.Ask("GET", "/background.gif").status, 200);
  EXPECT_EQ(kept.Ask("HEAD", kPage).status, 200);
  EXPECT_EQ(kept.Ask("POST", kPage, kForm, "UserName=kept").status, 200);
  EXPECT_EQ(kept.Ask("GET", written).body, SamplePage("00:00:00|01-01-2026"));
  const HttpAnswer with_token =
      Fetch(serve->port(), "GET", "/results?token=" + serve->token());
  EXPECT_EQ(with_token.status, 303);
  // A service manager's reload is no stop, certificate or not.
  serve->Signal(SIGHUP);
  EXPECT_EQ(kept.Ask("GET", kPage).status, 200);
  serve->Signal(SIGINT);
  EXPECT_EQ(serve->Wait(), 0);
  // One access line per request, and the token in none.
  const std::string log = ReadFile(errors_file());
  EXPECT_THAT(log, HasSubstr("pollwick: nothing to read again"));
  EXPECT_THAT(log,
              HasSubstr(" 127.0.0.1 GET /My%20Product%20Survey.htm 200\n"));
  EXPECT_THAT(log, HasSubstr(" 127.0.0.1 GET /results 303\n"));
  EXPECT_THAT(log, Not(HasSubstr(serve->token())));
}

// The real server deletes one response through its own confirmation page
// in the browser's session, refuses another site's post of that same form,
// and tells the deletion on one line of its log.
TEST_F(ServeProcessTest, DeletesOnlyThroughItsOwnForm) {
  auto serve = Start();
  for (const char* name : {"Ann", "Bob"}) {
    ASSERT_EQ(Fetch(serve->port(), "POST", kPage, kForm,
                    std::string("UserName=") + name + "&4=secret+" + name)
                  .status,
              200);
  }
  const std::string here = "127.0.0.1:" + std::to_string(serve->port());
  const std::string cookie =
      Fetch(serve->port(), "GET", "/results?token=" + serve->token()).headers;
  const std::size_t at = cookie.find("pollwick_token=");
  ASSERT_NE(at, std::string::npos) << cookie;
  const std::string session =
      "Cookie: " + cookie.substr(at, cookie.find(';', at) - at) + "\r\n";
  const std::string list = "/results/My%20Product%20Survey/responses";
  const HttpAnswer json = Results(*serve, list + ".json");
  const std::size_t id_at = json.body.find("\"id\":\"");
  ASSERT_NE(id_at, std::string::npos) << json.body;
  const std::string bob = list + "/" + json.body.substr(id_at + 6, 32);
  const HttpAnswer confirm =
      Fetch(serve->port(), "GET", bob + "/delete", session);
  ASSERT_EQ(confirm.status, 200);
  EXPECT_THAT(confirm.body, HasSubstr("<td class=\"name\">Bob</td>"));
  const std::string field = "name=\"form_token\" value=\"";
  const std::size_t token_at = confirm.body.find(field);
  ASSERT_NE(token_at, std::string::npos) << confirm.body;
  const std::string form =
      "form_token=" + confirm.body.substr(token_at + field.size(), 64);

  const std::string ours = "Host: " + here + "\r\nOrigin: http://" + here +
                           "\r\nSec-Fetch-Site: same-origin\r\n";
  const std::string theirs =
      "Host: " + here +
      "\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n";
  // On a connection of its own: Fetch would name another Host.
  auto post = [&](const std::string& headers, const std::string& body) {
    HttpClient client(serve->port());
    const std::string request =
        "POST " + bob + "/delete HTTP/1.1\r\n" + headers + session + kForm +
        "Content-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    if (!client.Send(request)) return HttpAnswer{};
    return client.Read();
  };
  EXPECT_EQ(post(theirs, form).status, 403);
  EXPECT_EQ(post(ours, "").status, 403);
  EXPECT_EQ(Responses(*serve), 2);
  const HttpAnswer done = post(ours, form);
  EXPECT_EQ(done.status, 303) << done.body;
  EXPECT_EQ(Responses(*serve), 1);
  EXPECT_EQ(Fetch(serve->port(), "GET", bob, session).status, 404);
  EXPECT_EQ(Fetch(serve->port(), "DELETE", bob,
                  "Authorization: Bearer " + serve->token() + "\r\n")
                .status,
            404);
  serve->Signal(SIGINT);
  EXPECT_EQ(serve->Wait(), 0);
  const std::string log = ReadFile(errors_file());
  EXPECT_THAT(log,
              HasSubstr("Z deleted 1 response of My Product Survey.htm\n"));
  EXPECT_EQ(log.find("deleted"), log.rfind("deleted"));
  EXPECT_THAT(log, Not(HasSubstr("secret")));
  ExpectOneLineEach(log);
  // Nothing of Bob's answers is left in the database's files; Ann's are.
  std::string bytes;
  for (const char* suffix : {"", "-wal"}) {
    if (std::filesystem::exists(database_ + suffix)) {
      bytes += ReadFile(database_ + suffix);
    }
  }
  EXPECT_NE(bytes.find("secret+Ann"), std::string::npos);
  EXPECT_EQ(bytes.find("secret+Bob"), std::string::npos);
  EXPECT_EQ(bytes.find("secret Bob"), std::string::npos);
}

TEST_F(ServeProcessTest, RefusesWhatItCannotServe) {
  const std::string cert = data_ / "cert.pem", key = data_ / "key.pem";
  const std::string other_key = data_ / "other.pem";
  MakeCertificate(cert, key, "one.test");
  MakeCertificate(data_ / "other-cert.pem", other_key, "other.test");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } kCases[] = {
      // libpq says why over two lines; the report keeps them on one.
      {{site_.folder(), "--database", "postgresql://127.0.0.1:1/none"},
       1,
       "cannot connect to PostgreSQL"},
      {{}, 2, "usage: pollwick serve FOLDER"},
      {{site_.folder(), "--token", "a b"}, 2, "--token may hold only"},
      {{site_.folder(), "--token", "short-token"}, 2, "at least 16"},
      {{site_.folder(), "--time-zone", "Europe/Atlantis"},
       2,
       "--time-zone: 'Europe/Atlantis' is no time zone"},
      {{data_ / "none", "--database", database_}, 1, "is not a folder"},
      {{site_.folder(), "--database", data_ / "stderr/x/db"},
       1,
       "cannot make the folder"},
      {{site_.folder(), "--database", database_, "--listen", "192.0.2.1:80"},
       1,
       "cannot listen on 192.0.2.1:80"},
      {{site_.folder(), "--tls-cert", data_ / "none.pem", "--tls-key", key},
       1,
       "cannot read " + data_ / "none.pem" + ": No such file"},
      {{site_.folder(), "--tls-cert", key, "--tls-key", key},
       1,
       "cannot use the certificate " + key},
      {{site_.folder(), "--tls-cert", cert, "--tls-key", other_key},
       1,
       "cannot use the certificate " + cert + " with the key " + other_key},
  };
  for (const auto& test : kCases) {
    std::filesystem::remove(errors_file());
    ServeProcess serve(test.arguments, errors_file());
    EXPECT_EQ(serve.Line(5000), "");
    EXPECT_EQ(serve.Wait(), test.status) << test.message;
    const std::string errors = ReadFile(errors_file());
    EXPECT_THAT(errors, HasSubstr(test.message));
    // One line of complaint; a usage error adds the usage's five.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'),
              test.status == 2 ? 6 : 1)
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
    bool closes = false;  // the connection's framing cannot be trusted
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
      {post + form + "Content-Length: 3\r\nContent-Length: 40\r\n\r\na=1" +
           "POST /My%20Product%20Survey.htm HTTP/1.1\r\n",
       400, true},
      {post + form + "Content-Length: 3, 4\r\n\r\na=1", 400, true},
      {post + form + "Content-Length: 3\r\nTransfer-Encoding: chunked" +
           "\r\n\r\n3\r\na=1\r\n0\r\n\r\n",
       400, true},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
       "Content-Length: 5\r\n\r\n",
       400, true},
  };
  for (const auto& test : kCases) {
    HttpClient client(port);
    ASSERT_TRUE(client.Send(test.request));
    const HttpAnswer answer = client.Read();
    EXPECT_EQ(answer.status, test.status) << test.request.substr(0, 60);
    EXPECT_THAT(answer.body, Not(HasSubstr("root:")));
    if (test.closes) {
      EXPECT_TRUE(client.ClosedWithin(2000)) << test.request;
    }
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
  for (const auto& row :
       store.ResponsesAfter("My Product Survey.htm", {}, 0, 10)) {
    stored[PostedValue(row.fields, "UserName")] =
        PostedValue(row.fields, "1").size();
  }
  EXPECT_EQ(stored, sent);
}

// A thousand connections from a hundred addresses, each sending a byte now
// and then, against a server that may open only 1024 files: they are ended
// by the deadlines for heads and bodies, and come back, but a respondent
// from another address is answered at once all the while, on a slot kept
// for addresses that hold none.
TEST_F(ServeProcessTest, SlowClientsDoNotDelayOthers) {
  OpenManyFiles();
  ServeProcess serve(
      {site_.folder(), "--listen", "127.0.0.1:0", "--database", database_},
      errors_file(), 1024);
  ASSERT_TRUE(serve.Started()) << ReadFile(errors_file());
  const std::uint16_t port = serve.port();
  SlowCrowd crowd(port, 100, 1000);
  std::atomic<bool> stop = false;
  std::thread trickle([&] {
    while (!stop) {
      crowd.Trickle();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  int posts = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  while (std::chrono::steady_clock::now() < end) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(port, "GET", kPage).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(1));
    start = std::chrono::steady_clock::now();
    // Each post its own: the same one again would be stored once.
    EXPECT_EQ(Fetch(port, "POST", kPage, kForm,
                    "UserName=quick" + std::to_string(posts))
                  .status,
              200);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(1));
    ++posts;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  stop = true;
  trickle.join();
  // Each deadline ended a hundred or more; a few may go for other reasons.
  EXPECT_GT(crowd.heads_cut(), 100);
  EXPECT_GT(crowd.bodies_cut(), 100);
  EXPECT_EQ(Responses(serve), posts);
}

// Respondents behind one address (a school's NAT) are never turned away:
// beyond 32 connections they wait their turn, their replies ask them to
// close, and their idle kept-alive connections are closed for those who
// wait.
TEST_F(ServeProcessTest, ClientsSharingAnAddressWaitTheirTurn) {
  OpenManyFiles();
  auto serve = Start();
  const std::uint16_t port = serve->port();
  std::vector<std::unique_ptr<HttpClient>> idle;
  for (int i = 0; i < 32; ++i) {
    idle.push_back(std::make_unique<HttpClient>(port, "127.0.0.77"));
    EXPECT_EQ(idle.back()->Ask("GET", kPage).status, 200);
  }
  std::vector<std::unique_ptr<HttpClient>> more;
  for (int i = 0; i < 8; ++i) {
    more.push_back(std::make_unique<HttpClient>(port, "127.0.0.77"));
    ASSERT_TRUE(
        more.back()->Send("GET /background.gif HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  for (auto& client : more) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->Read().status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(2));
  }
  int closed = 0;
  for (auto& client : idle) closed += client->ClosedWithin(0) ? 1 : 0;
  EXPECT_GE(closed, 8);

  // Two hundred keep-alive clients, with the default limits, fetch the page
  // and post it at once, opening a new connection when asked to close.
  std::atomic<int> answered = 0, asked_to_close = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 200; ++c) {
    clients.emplace_back([&, c] {
      auto client = std::make_unique<HttpClient>(port, "127.0.0.88");
      for (const char* method : {"GET", "POST"}) {
        const HttpAnswer answer = client->Ask(
            method, kPage, method == std::string("POST") ? kForm : "",
            method == std::string("POST") ? "UserName=n" + std::to_string(c)
                                          : "");
        answered += answer.status == 200 ? 1 : 0;
        if (answer.headers.find("Connection: close") != std::string::npos) {
          ++asked_to_close;
          client = std::make_unique<HttpClient>(port, "127.0.0.88");
        }
      }
    });
  }
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(answered, 400);
  EXPECT_GT(asked_to_close, 100);
  EXPECT_EQ(Responses(*serve), 200);
}

// X-Forwarded-For names the client only on connections from a trusted
// proxy; the address it names is the one stored and logged.
TEST_F(ServeProcessTest, TrustedProxyNamesTheClient) {
  auto serve = Start({"--trust-proxy", "127.0.0.1", "--trust-proxy", "::1"});
  const struct {
    const char* from;
    std::string headers;
    const char* remote;
  } kCases[] = {
      {"127.0.0.1", "X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"127.0.0.1", "X-Forwarded-For: 198.51.100.1, 203.0.113.8\r\n",
       "203.0.113.8"},
      // Past the trusted proxies, from the right.
      {"127.0.0.1",
       "X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 203.0.113.9, "
       "127.0.0.1\r\n",
       "203.0.113.9"},
      {"127.0.0.1", "X-Forwarded-For: [2001:db8::1]:443\r\n", "2001:db8::1"},
      {"127.0.0.1", "X-Forwarded-For: unknown, 203.0.113.10\r\n",
       "203.0.113.10"},
      {"127.0.0.1", "X-Forwarded-For: 203.0.113.1, unknown\r\n", "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      // Anyone else's header is their own word only.
      {"127.0.0.2", "X-Forwarded-For: 203.0.113.11\r\n", "127.0.0.2"},
  };
  int n = 0;
  for (const auto& test : kCases) {
    HttpClient client(serve->port(), test.from);
    EXPECT_EQ(client
                  .Ask("POST", kPage, test.headers + kForm,
                       "UserName=p" + std::to_string(n++))
                  .status,
              200);
  }
  serve->Signal(SIGTERM);
  EXPECT_EQ(serve->Wait(), 0);
  const std::vector<std::string> remotes = StoredRemotes(database_);
  ASSERT_EQ(remotes.size(), std::size(kCases));
  const std::string log = ReadFile(errors_file());
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    EXPECT_EQ(remotes[i], kCases[i].remote) << kCases[i].headers;
    EXPECT_THAT(log, HasSubstr(std::string(" ") + kCases[i].remote + " POST"));
  }
}

// HTTPS with the server's own TLS: SIGHUP brings a renewed certificate to
// new connections while open ones go on; a reload that fails keeps the
// certificate in use.
TEST_F(ServeProcessTest, ServesHttpsAndReloadsItsCertificate) {
  const std::string cert = data_ / "cert.pem", key = data_ / "key.pem";
  MakeCertificate(cert, key, "first.test");
  auto serve =
      Start({"--tls-cert", cert, "--tls-key", key, "--listen", "0.0.0.0:0"});
  EXPECT_THAT(serve->listening(),
              MatchesRegex("listening on https://0\\.0\\.0\\.0:[0-9]+/"));
  TlsClient kept(serve->port());
  ASSERT_TRUE(kept.shaken());
  EXPECT_EQ(kept.PeerName(), "first.test");
  EXPECT_EQ(kept.Ask("GET", kPage).status, 200);

  MakeCertificate(cert, key, "second.test");
  serve->Signal(SIGHUP);
  std::string renewed;
  for (int i = 0; i < 100 && renewed != "second.test"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TlsClient fresh(serve->port());
    renewed = fresh.PeerName();
  }
  EXPECT_EQ(renewed, "second.test");
  EXPECT_EQ(kept.Ask("POST", kPage, kForm, "UserName=tls").status, 200);

  WriteFile(cert, "not a certificate");
  serve->Signal(SIGHUP);
  TlsClient after(serve->port());
  EXPECT_EQ(after.PeerName(), "second.test");
  EXPECT_EQ(after.Ask("GET", kPage).status, 200);
  EXPECT_EQ(kept.Ask("GET", kPage).status, 200);
  // Plain HTTP on the port gets no page.
  EXPECT_EQ(Fetch(serve->port(), "GET", kPage).status, 0);
  serve->Signal(SIGTERM);
  EXPECT_EQ(serve->Wait(), 0);
  const std::string log = ReadFile(errors_file());
  EXPECT_THAT(log, HasSubstr("pollwick: keeping the certificate in use: "
                             "cannot use the certificate"));
  EXPECT_THAT(log, Not(HasSubstr("warning")));
}

// The answers are their owner's alone: the database, its -wal and -shm
// files and the token file are 0600, in folders made 0700, under the usual
// umask. A database that an older start left readable by all is tightened.
TEST_F(ServeProcessTest, KeepsTheAnswersPrivate) {
  const mode_t umask_before = umask(022);
  { SqliteStore older(database_); }
  WriteFile(database_ + "-wal", "");
  WriteFile(database_ + ".token", "older-token-0123456789\n");
  // A copy of the form secret that is not the store's, and readable.
  WriteFile(database_ + ".form-secret", "stale\n");
  for (const std::string& file :
       {database_, database_ + "-wal", database_ + ".token",
        database_ + ".form-secret"}) {
    chmod(file.c_str(), 0644);
  }
  auto tightened = Start();
  EXPECT_EQ(tightened->token(), "older-token-0123456789");
  EXPECT_EQ(ReadFile(database_ + ".form-secret"),
            SqliteStore(database_).FormSecret() + "\n");
  // The right copy, made readable, is tightened too.
  chmod((database_ + ".form-secret").c_str(), 0644);
  auto again = Start();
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
      {older + ".form-secret", 0600},
      {fresh, 0600},
      {fresh + "-wal", 0600},
      {fresh + "-shm", 0600},
      {fresh + ".token", 0600},
      {fresh + ".form-secret", 0600},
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
TEST_F(ServeProcessTest, TwoFilesAreBuiltAtOnceAndTheThirdIsToldToComeBack) {
  {
    // Enough to keep two builds busy while the third asks.
    SqliteStore store(database_);
    std::vector<NewResponse> batch;
    for (int n = 0; n < 20000; ++n) {
      NewResponse& response = batch.emplace_back();
      response.id = "r" + std::to_string(n);
      response.page = "My Product Survey.htm";
      response.received_at = "2026-01-01T00:00:00Z";
      response.fields = {{"4", std::string(4096, 'a' + n % 26)}};
    }
    store.Add(batch);
  }
  auto serve = Start();
  std::vector<std::future<HttpAnswer>> asked;
  for (const char* kind : {"xlsx", "sav", "xlsx"}) {
    asked.push_back(std::async(std::launch::async, [&, kind] {
      // A build of 80 MB of answers takes long in an instrumented build.
      HttpClient client(serve->port(), "127.0.0.1", 120000);
      return client.Ask("GET",
                        std::string("/results/My%20Product%20Survey.") + kind,
                        "Authorization: Bearer " + serve->token() +
                            "\r\nConnection: close\r\n");
    }));
    // In this order, each a moment after the one before.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<HttpAnswer> answers;
  for (auto& answer : asked) answers.push_back(answer.get());
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[1].status, 200);
  EXPECT_EQ(answers[2].status, 503);
  EXPECT_THAT(answers[2].headers, HasSubstr("Retry-After: 10\r\n"));
  // A stop during a build ends it, and the server with it.
  auto again = std::async(std::launch::async, [&] {
    return Results(*serve, "/results/My%20Product%20Survey.xlsx");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  serve->Signal(SIGTERM);
  EXPECT_EQ(serve->Wait(), 0);
  EXPECT_EQ(again.get().status, 503);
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
  EXPECT_EQ(nlohmann::json::parse(json.body)["questions"][1]["answers"][1],
            nlohmann::json::parse(R"j({"kind": "radio", "field": "2",
              "value": "b)", "label": "b) No", "count": 24})j"));
  const HttpAnswer csv = Results(*first, "/results/My%20Product%20Survey.csv");
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 25);
  // The files, made on the servers' build threads, read back.
  const auto count = [](const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos;
         at += part.size()) {
      ++found;
    }
    return found;
  };
  WriteFile(data_ / "r.xlsx",
            Results(*first, "/results/My%20Product%20Survey.xlsx").body);
  EXPECT_EQ(count(XlsxPart(data_ / "r.xlsx", "xl/worksheets/sheet1.xml"),
                  "<t>b) No</t>"),
            24);
  WriteFile(data_ / "r.sav",
            Results(*second, "/results/My%20Product%20Survey.sav").body);
  EXPECT_EQ(count(PsppListing(data_ / "r.sav"), ",,,2,0,0,0,\n"), 24);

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

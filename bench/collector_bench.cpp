// The collector's figures for bench/run.sh.
//
//   collector_bench ceiling DB PAGE ROWS
//       inserts ROWS responses straight into the store in batches of 100;
//       prints rows per second. DB is an SQLite file (WAL,
//       synchronous=FULL) or a postgresql:// address
//   collector_bench fill DB PAGE COUNT [BATCH]
//       adds COUNT responses in batches of BATCH (1000 unless given), as
//       fast as it can
//   collector_bench counts DB PAGE RUNS
//       prints the median time in milliseconds of RUNS counts of the
//       filled page, straight from the store: unfiltered, filtered on an
//       answer held by half of the responses (3 b ticked), on one held by
//       1 % (2 = c), and unfiltered with a cross-tab by question 2
//   collector_bench stream DB
//       prints the seconds that ForEachResponse takes over every response
//       of the filled page, and over those with 3 b ticked (half)
//   collector_bench load PORT[,PORT...] SECONDS CLIENTS [SECRET-FILE]
//       CLIENTS keep-alive connections post the sample's answers for
//       SECONDS, spread over the ports (one server process each) and over
//       loopback source addresses, 16 to an address as from an office
//       behind one router; prints acknowledged posts per second. With
//       SECRET-FILE (the form secret serve keeps beside its database) each
//       post carries the key of a page load of its own, as from the
//       rendered page
//   collector_bench get PORT TOKEN TARGET RUNS
//       prints the median time of RUNS requests in milliseconds, and the
//       size of the last reply
//   collector_bench serve WITHOUT SERVE-ARGUMENTS...
//       runs `pollwick serve SERVE-ARGUMENTS` in this process, the same
//       server but for the protections WITHOUT names, comma-separated:
//       "deadlines" (head and body deadlines), "admission" (the cap per
//       address and the share kept for new addresses), "none"; so that one
//       run can weigh what each protection costs
//   collector_bench waits ADDRESS SAMPLES MS
//       looks at PostgreSQL's sessions SAMPLES times, MS apart; prints in
//       how many samples some session waited for a lock, and which locks
//       (wait events such as "transactionid" or "extend", or "-")
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector/http/http_server.h"
#include "collector/http/serve_command.h"
#include "collector/http/serve_options.h"
#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "collector/store/tallies.h"
#include "collector/survey/access_token.h"
#include "collector/survey/form_body.h"
#include "collector/survey/form_key.h"
#include "collector/survey/page_structure.h"
#include "tests/collector/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPage[] = "/My%20Product%20Survey.htm";

// The sample's answers as Chromium posts them; `n` varies the texts.
std::string Body(long n) {
  return "UserName=Zo%EB+Tester+" + std::to_string(n) +
         "&UserEmail=zoe%40pollwick.example&1=The+kettle+" +
         std::to_string(n % 97) + "&2=+" +
         (n % 100 == 0 ? "c"
          : n % 3      ? "b"
                       : "a") +
         "%29&3%29+a%29=on" + (n % 2 ? "&3%29+b%29=on" : "") +
         "&4=Boils+fast.%0D%0ALoud.&00%3A00%3A00%7C01-01-2026=FINISHED";
}

// The rows the server stores for post `n`.
pollwick::NewResponse Response(const pollwick::PageStructure& page, long n) {
  pollwick::NewResponse response;
  response.id = pollwick::NewTimeOrderedId(std::chrono::system_clock::now());
  response.page = "My Product Survey.htm";
  response.received_at = "2026-01-01T00:00:00Z";
  response.remote = "127.0.0.1";
  response.user_agent = "collector_bench";
  response.body = Body(n);
  response.fields = pollwick::DecodePostedForm(response.body).fields;
  pollwick::DescribeResponse(page, response);
  return response;
}

pollwick::PageStructure ReadPage(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return pollwick::ReadPageStructure(
      std::string(std::istreambuf_iterator<char>(in), {}));
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<pollwick::ResponseStore> OpenStore(const char* database) {
  if (pollwick::IsPostgresAddress(database)) {
    return std::make_unique<pollwick::PostgresStore>(database);
  }
  return std::make_unique<pollwick::SqliteStore>(database);
}

int Store(const char* database, const char* page_file, long rows,
          std::size_t batch_size, bool report) {
  const auto store = OpenStore(database);
  const pollwick::PageStructure page = ReadPage(page_file);
  std::vector<pollwick::NewResponse> batch;
  const auto start = Clock::now();
  for (long n = 0; n < rows; ++n) {
    batch.push_back(Response(page, n));
    if (batch.size() == batch_size || n + 1 == rows) {
      store->Add(batch);
      batch.clear();
    }
  }
  if (report) std::printf("%.0f\n", static_cast<double>(rows) / Seconds(start));
  return 0;
}

// The median of RUNS calls of `count`, in milliseconds.
double MedianMs(int runs, const std::function<void()>& count) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    count();
    times.push_back(Seconds(start) * 1000);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int Counts(const char* database, const char* page_file, int runs) {
  const auto store = OpenStore(database);
  const pollwick::PageStructure page = ReadPage(page_file);
  pollwick::CountRequest request;
  for (const pollwick::PageQuestion& question : page.questions) {
    auto& fields = request.groups[question.number];
    for (const auto& choice : question.choices) fields.push_back(choice.field);
    for (const auto& field : question.text_fields) fields.push_back(field);
  }
  const std::string name = "My Product Survey.htm";
  pollwick::ResponseFilter half, one_percent;
  half.where["3) b)"] = {"on"};
  one_percent.where["2"] = {"c)"};
  pollwick::CountRequest by = request;
  by.by = "2";
  const std::int64_t all = store->Count(name, {}, request).responses;
  const struct {
    const pollwick::ResponseFilter* filter;
    const pollwick::CountRequest* request;
  } kRows[] = {{nullptr, &request},
               {&half, &request},
               {&one_percent, &request},
               {nullptr, &by}};
  for (const auto& row : kRows) {
    const pollwick::ResponseFilter none;
    const pollwick::ResponseFilter& filter = row.filter ? *row.filter : none;
    std::int64_t counted = 0;
    const double ms = MedianMs(runs, [&] {
      counted = store->Count(name, filter, *row.request).responses;
    });
    if (counted == 0 || counted > all) {
      std::fprintf(stderr, "collector_bench: counted %lld of %lld\n",
                   static_cast<long long>(counted),
                   static_cast<long long>(all));
      return 1;
    }
    std::printf("%.1f ", ms);
  }
  std::printf("\n");
  return 0;
}

int Stream(const char* database) {
  const auto store = OpenStore(database);
  pollwick::ResponseFilter half;
  half.where["3) b)"] = {"on"};
  for (const pollwick::ResponseFilter& filter :
       {pollwick::ResponseFilter(), half}) {
    long rows = 0;
    const auto start = Clock::now();
    store->ForEachResponse("My Product Survey.htm", filter,
                           [&](const pollwick::StoredResponse&) {
                             ++rows;
                             return true;
                           });
    if (rows == 0) {
      std::fprintf(stderr, "collector_bench: no responses streamed\n");
      return 1;
    }
    std::printf("%.2f ", Seconds(start));
  }
  std::printf("\n");
  return 0;
}

// Each post of a page load of its own, its key signed with the secret in
// `secret_file` (the one serve keeps beside its database); none when empty.
std::string KeyField(const std::string& secret) {
  if (secret.empty()) return {};
  const pollwick::FormKey key = pollwick::NewFormKey(
      "0123456789abcdef", std::chrono::system_clock::now());
  return "&pollwick_key=" +
         pollwick::SignFormKey(secret, "My Product Survey.htm", key);
}

int Load(const std::vector<std::uint16_t>& ports, double seconds, int clients,
         const std::string& secret_file = {}) {
  std::string secret;
  if (!secret_file.empty()) {
    std::ifstream in(secret_file);
    std::getline(in, secret);
    if (secret.empty()) {
      std::fprintf(stderr, "collector_bench: no secret in %s\n",
                   secret_file.c_str());
      return 1;
    }
  }
  std::atomic<long> acknowledged = 0;
  std::atomic<int> refused = 0;
  // Keys are signed before the clock starts, so that the bench weighs the
  // server's work on them and not its own.
  std::atomic<int> ready = 0;
  std::atomic<bool> go = false;
  Clock::time_point start;
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      const std::string from = "127.0.1." + std::to_string(1 + client / 16);
      pollwick::testing::HttpClient connection(ports[client % ports.size()],
                                               from.c_str());
      std::vector<std::string> keys(secret.empty() ? 0 : 4000);
      for (std::string& key : keys) key = KeyField(secret);
      ++ready;
      while (!go) std::this_thread::yield();
      for (long n = client; Seconds(start) < seconds; n += clients) {
        const auto answer = connection.Ask(
            "POST", kPage,
            "Content-Type: application/x-www-form-urlencoded\r\n",
            Body(n) + (keys.empty() ? "" : keys[(n / clients) % keys.size()]));
        if (answer.status != 200) {
          refused = answer.status;
          return;
        }
        ++acknowledged;
      }
    });
  }
  while (ready < clients) std::this_thread::yield();
  start = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  if (refused != 0) {
    std::fprintf(stderr, "collector_bench: a post was refused (%d)\n",
                 refused.load());
    return 1;
  }
  std::printf("%.0f\n", static_cast<double>(acknowledged) / Seconds(start));
  return 0;
}

int Waits(const char* address, int samples, int ms) {
  PGconn* db = PQconnectdb(address);
  if (PQstatus(db) != CONNECTION_OK) {
    std::fprintf(stderr, "collector_bench: %s", PQerrorMessage(db));
    PQfinish(db);
    return 1;
  }
  int waiting = 0;
  std::set<std::string> events;
  for (int sample = 0; sample < samples; ++sample) {
    PGresult* result = PQexec(
        db,
        "SELECT wait_event FROM pg_stat_activity WHERE wait_event_type = "
        "'Lock'");
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "collector_bench: %s", PQerrorMessage(db));
      PQclear(result);
      PQfinish(db);
      return 1;
    }
    if (PQntuples(result) > 0) ++waiting;
    for (int row = 0; row < PQntuples(result); ++row) {
      events.insert(PQgetvalue(result, row, 0));
    }
    PQclear(result);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  PQfinish(db);
  std::string names;
  for (const std::string& event : events) {
    names += (names.empty() ? "" : ",") + event;
  }
  std::printf("%d %s\n", waiting, names.empty() ? "-" : names.c_str());
  return 0;
}

std::vector<std::uint16_t> Ports(const std::string& list) {
  std::vector<std::uint16_t> ports;
  std::istringstream in(list);
  for (std::string port; std::getline(in, port, ',');) {
    ports.push_back(static_cast<std::uint16_t>(std::atoi(port.c_str())));
  }
  return ports;
}

int Get(std::uint16_t port, const std::string& token, const std::string& target,
        int runs) {
  std::vector<double> times;
  std::size_t size = 0;
  pollwick::testing::HttpClient connection(port, "127.0.0.1", 600000);
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const auto answer = connection.Ask(
        "GET", target, "Authorization: Bearer " + token + "\r\n");
    times.push_back(Seconds(start) * 1000);
    if (answer.status != 200) {
      std::fprintf(stderr, "collector_bench: %s gave %d\n", target.c_str(),
                   answer.status);
      return 1;
    }
    size = answer.body.size();
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f %zu\n", times[times.size() / 2], size);
  return 0;
}

int Serve(const std::string& without, const std::vector<std::string>& words) {
  pollwick::ServerLimits limits;
  std::stringstream names(without);
  for (std::string name; std::getline(names, name, ',');) {
    if (name == "deadlines") {
      limits.head_seconds = 0;
      limits.body_bytes_per_second = 0;
    } else if (name == "admission") {
      limits.connections_per_address = 0;
      limits.new_address_share_percent = 0;
    } else if (name != "none") {
      std::fprintf(stderr, "collector_bench: no protection '%s'\n",
                   name.c_str());
      return 2;
    }
  }
  return pollwick::RunServe(pollwick::ReadServeOptions(words), limits,
                            std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "ceiling" && argc == 5) {
    return Store(argv[2], argv[3], std::atol(argv[4]), 100, true);
  }
  if (mode == "fill" && (argc == 5 || argc == 6)) {
    return Store(argv[2], argv[3], std::atol(argv[4]),
                 argc == 6 ? std::atol(argv[5]) : 1000, false);
  }
  if (mode == "counts" && argc == 5) {
    return Counts(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (mode == "stream" && argc == 3) return Stream(argv[2]);
  if (mode == "load" && (argc == 5 || argc == 6)) {
    return Load(Ports(argv[2]), std::atof(argv[3]), std::atoi(argv[4]),
                argc == 6 ? argv[5] : "");
  }
  if (mode == "get" && argc == 6) {
    return Get(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3], argv[4],
               std::atoi(argv[5]));
  }
  if (mode == "serve" && argc > 3) {
    return Serve(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (mode == "waits" && argc == 5) {
    return Waits(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::fprintf(stderr,
               "usage: collector_bench ceiling DB PAGE ROWS\n"
               "       collector_bench fill DB PAGE ROWS [BATCH]\n"
               "       collector_bench counts DB PAGE RUNS\n"
               "       collector_bench stream DB\n"
               "       collector_bench load PORT[,PORT...] SECONDS CLIENTS\n"
               "       collector_bench get PORT TOKEN TARGET RUNS\n"
               "       collector_bench serve WITHOUT SERVE-ARGUMENTS...\n"
               "       collector_bench waits ADDRESS SAMPLES MS\n");
  return 2;
}

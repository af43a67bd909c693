#include "collector/http/serve_command.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "collector/http/collector.h"
#include "collector/http/http_server.h"
#include "collector/http/serve_options.h"
#include "collector/store/clock.h"
#include "collector/store/commit_queue.h"
#include "collector/store/log_sink.h"
#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "collector/survey/access_token.h"
#include "collector/survey/survey_folder.h"
#include "generator/generate_command.h"

namespace pollwick {

const char kServeUsage[] =
    "usage: pollwick serve FOLDER [--listen HOST:PORT] "
    "[--database PATH | postgresql://...]\n"
    "                      [--token TOKEN] [--max-body BYTES]\n"
    "                      [--tls-cert FILE --tls-key FILE] "
    "[--trust-proxy ADDRESS]...\n"
    "                      [--max-posts-per-minute N]\n";

namespace {

constexpr int kCannotStart = 1;

// Makes the missing folders of `folder`, each 0700: what they will hold
// is its owner's alone. Folders already there stay as they are.
void MakePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      throw StoreError("cannot make the folder " + made.string() + ": " +
                       std::strerror(errno));
    }
  }
}

std::unique_ptr<ResponseStore> OpenStore(const std::string& database) {
  if (IsPostgresAddress(database)) {
    return std::make_unique<PostgresStore>(database);
  }
  const std::filesystem::path path(database);
  if (path.has_parent_path()) MakePrivateFolders(path.parent_path());
  return std::make_unique<SqliteStore>(database);
}

// Blocks the stop signals in this thread and every thread it starts, so
// that they arrive only where WaitForStop() asks for them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    // A client that goes away must not end the process, nor a file that
    // reaches the size limit (ulimit -f): the write fails, those posts get
    // 503, and once there is room again they are stored again.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  void WaitForStop() {
    int received = 0;
    while (sigwait(&signals_, &received) != 0) {
    }
  }

 private:
  sigset_t signals_;
  sigset_t previous_;
};

}  // namespace

int RunServeCommand(const std::vector<std::string>& arguments,
                    std::ostream& output, std::ostream& errors) {
  ServeOptions options;
  try {
    options = ReadServeOptions(arguments);
  } catch (const ServeUsageError& error) {
    errors << "pollwick: " << error.what() << '\n' << kServeUsage;
    return kUsageError;
  }
  if (options.help) {
    output << kServeUsage;
    return 0;
  }
  if (options.database.empty()) {
    options.database =
        DefaultDatabasePath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (options.database.empty()) {
      errors << "pollwick: neither XDG_DATA_HOME nor HOME is set; give "
                "--database\n";
      return kUsageError;
    }
  }

  StopSignals stop_signals;
  LogSink log(errors);
  SystemClock clock;
  try {
    const SurveyFolder folder(options.folder);
    std::unique_ptr<ResponseStore> store = OpenStore(options.database);
    const std::string token =
        options.token ? *options.token : store->KeptToken(NewToken());
    const Collector collector(folder, token, options.max_body, *store, clock);
    CommitQueue queue(*store, log);
    {
      HttpServer server(options.listen, ServerLimits{}, collector, queue, log,
                        clock);
      const std::string base = "http://" + UrlHost(options.listen.host) + ":" +
                               std::to_string(server.port()) + "/";
      output << "listening on " << base << '\n'
             << "results: " << base << "results?token=" << token << '\n';
      output.flush();
      if (!IsLoopback(options.listen.host)) {
        log.Line("pollwick: warning: " + options.listen.host +
                 " is reachable from other machines; the answers, the "
                 "results and the token travel in plain HTTP unless a TLS "
                 "proxy stands in front");
      }
      stop_signals.WaitForStop();
      log.Line("pollwick: stopping");
      server.Stop();
    }
    queue.Close();
  } catch (const std::exception& failure) {
    errors << "pollwick: " << failure.what() << '\n';
    return kCannotStart;
  }
  return 0;
}

}  // namespace pollwick

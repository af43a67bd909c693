/*
 * Builds and runs the collector from serve's options: opens the store (a PostgreSQL address, or a
 * SQLite file whose missing folders are made private), settles the results token and the form
 * secret, then makes the Collector, the commit queue and the notify sender, and only then the HTTP
 * server, which is handed references to all of them. Stop stops the server first, then closes the
 * queue and the notifier. When the server could not stop, the destructor releases the pieces it
 * calls into instead of deleting them. The remaining methods read and change per-page settings and
 * write the Excel download straight from the store.
 */
#include "collector/http/collector_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <variant>

#include "collector/results/results_files.h"
#include "collector/store/postgres_store.h"
#include "collector/store/sqlite_store.h"
#include "collector/survey/access_token.h"
#include "collector/survey/page_settings.h"
#include "collector/survey/signature.h"

namespace pollwick {
namespace {

// Makes the missing folders of `folder`, each 0700: what they will hold
// is its owner's alone. Folders already there stay as they are.
void MakePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    // EEXIST is accepted so that the parts already there, such as "/" of an absolute path or the
    // home folder, pass unchanged.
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
  // A bare name such as "answers.db" has no parent path, so no folder is made.
  if (path.has_parent_path()) MakePrivateFolders(path.parent_path());
  return std::make_unique<SqliteStore>(database);
}

// Where this process keeps its copy of the store's form secret: beside a
// SQLite file, or in the data folder for a PostgreSQL address (named by its
// hash, which the password, if any, is part of). Empty when there is no
// such folder.
std::string FormSecretFile(const std::string& database) {
  // For SQLite the copy sits beside the database: "data/answers.db" gives
  // "data/answers.db.form-secret".
  if (!IsPostgresAddress(database)) return database + ".form-secret";
  const std::string sqlite =
      DefaultDatabasePath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (sqlite.empty()) return {};
  // The first 16 characters of the address's signature name the file, so each address gets its own
  // file and the address itself never appears in the name.
  return std::filesystem::path(sqlite).parent_path().string() +
         "/form-secret-" + Signature("database", database).substr(0, 16);
}

// The store's form secret, copied into `file` (0600, written whole under
// another name and renamed), so that a process started while the database
// is away signs and checks form keys as the others do.
std::string KeptFormSecret(ResponseStore& store, const std::string& file) {
  std::string secret;
  try {
    secret = store.FormSecret();
  } catch (const StoreError&) {
    std::ifstream in(file, std::ios::binary);
    std::getline(in, secret);
    if (file.empty() || secret.empty()) throw;
    return secret;
  }
  if (file.empty()) return secret;
  std::ifstream kept_in(file, std::ios::binary);
  std::string kept;
  std::getline(kept_in, kept);
  struct stat status {};
  // The copy is rewritten only when its line differs from the store's or its mode grants group or
  // other any bit: a 0644 file holds 044 and is replaced by a 0600 one.
  if (kept == secret && stat(file.c_str(), &status) == 0 &&
      (status.st_mode & 077) == 0) {
    return secret;
  }
  MakePrivateFolders(std::filesystem::path(file).parent_path());
  // The process id in the draft's name keeps two processes starting together from writing the same
  // draft.
  const std::string draft = file + ".new" + std::to_string(getpid());
  const int fd = open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string line = secret + "\n";
  // A short write or a failed fsync counts as failure, so the rename only ever puts a whole,
  // flushed line in place.
  const bool written = fd >= 0 &&
                       write(fd, line.data(), line.size()) ==
                           static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!written || rename(draft.c_str(), file.c_str()) != 0) {
    // errno is saved first because unlink may change it.
    const int error = errno;
    unlink(draft.c_str());
    throw StoreError("cannot write " + file + ": " + std::strerror(error));
  }
  return secret;
}

}  // namespace

CollectorService::CollectorService(const ServeOptions& options,
                                   const ServerLimits& limits,
                                   unsigned spare_ports, std::ostream& output,
                                   LogSink& log, Clock& clock)
    : log_(log), clock_(clock), folder_(options.folder) {
  const bool tls = !options.tls_cert.empty();
  if (tls) {
    certificate_ =
        std::make_unique<TlsCertificate>(options.tls_cert, options.tls_key);
  }
  store_ = OpenStore(options.database);
  // An explicit token wins; otherwise the store's KeptToken is asked, handed a freshly made token.
  token_ = options.token ? *options.token : store_->KeptToken(NewToken());
  // The option reader checked that a named zone is known.
  const ResultsTimeZone zone =
      options.time_zone.empty()
          ? ResultsTimeZone::Local()
          : ResultsTimeZone::Named(options.time_zone).value();
  collector_ = std::make_unique<Collector>(
      folder_,
      CollectorSettings{.token = token_,
                        .max_body = options.max_body,
                        .max_posts_per_minute = options.max_posts_per_minute,
                        .time_zone = zone,
                        .form_secret = KeptFormSecret(
                            *store_, FormSecretFile(options.database)),
                        .public_url = options.public_url},
      *store_, clock_, log_);
  queue_ = std::make_unique<CommitQueue>(*store_, log_);
  notify_ = std::make_unique<NotifySender>(
      *store_, log_,
      options.notify_pace_ms ? NotifyTiming::Paced(std::chrono::milliseconds(
                                   *options.notify_pace_ms))
                             : NotifyTiming());
  // Listening comes last because the server calls into the collector, queue, log and clock from
  // then on.
  Listen(options, limits, spare_ports);
  // port_ is the port actually bound, which differs from the option when spare ports were tried or
  // port 0 let the system choose.
  const std::string base = std::string(tls ? "https" : "http") + "://" +
                           UrlHost(options.listen.host) + ":" +
                           std::to_string(port_) + "/";
  output << "listening on " << base << '\n'
         << "results: " << base << "results?token=" << token_ << '\n';
  output.flush();
  if (!tls && !IsLoopback(options.listen.host)) {
    log_.Line("pollwick: warning: " + options.listen.host +
              " is reachable from other machines; the answers, the "
              "results and the token travel in plain HTTP unless a TLS "
              "proxy stands in front");
  }
}

void CollectorService::Listen(const ServeOptions& options,
                              const ServerLimits& limits,
                              unsigned spare_ports) {
  ListenAddress address = options.listen;
  for (unsigned tries = 0;; ++tries) {
    try {
      server_ = std::make_unique<HttpServer>(
          address, limits, certificate_.get(), options.trusted_proxies,
          *collector_, *queue_, log_, clock_);
      port_ = server_->port();
      return;
    } catch (const ListenError& failure) {
      // For port 8080 with spare_ports 2 the tries are 8080, 8081 and 8082, then the error is
      // rethrown. Port 0 is never retried, since the system chose it, and 65535 has no next port.
      if (failure.error != EADDRINUSE || tries == spare_ports ||
          address.port == 0 || address.port == 65535) {
        throw;
      }
      ++address.port;
    }
  }
}

CollectorService::~CollectorService() {
  Stop();
  // Otherwise the members are destroyed in reverse order of declaration, the server first and the
  // store last.
  if (!abandoned_) return;
  // A server that could not stop is left to the process's end with all it
  // calls into: the library is still running it.
  server_.release();
  queue_.release();
  notify_.release();
  collector_.release();
  store_.release();
}

void CollectorService::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // The queue and the notifier are closed even when the server could not stop.
  abandoned_ = !server_->Stop();
  queue_->Close();
  notify_->Stop();
}

std::vector<PageSummary> CollectorService::Pages() {
  std::map<std::string, PageSummary> stored;
  // Pages are matched by name; the order and the set come from the folder, so stored pages missing
  // from it are dropped.
  for (PageSummary& summary : store_->Pages()) {
    stored[summary.page] = std::move(summary);
  }
  std::vector<PageSummary> pages;
  for (const std::string& page : folder_.PageNames()) {
    const auto found = stored.find(page);
    if (found != stored.end()) {
      pages.push_back(std::move(found->second));
    } else {
      // A folder page with nothing stored gets a default summary holding only its name.
      pages.emplace_back().page = page;
    }
  }
  return pages;
}

void CollectorService::SaveExcel(const std::string& page,
                                 const std::string& path,
                                 std::stop_token stop) {
  const auto structure = folder_.ReadStructure(page);
  if (!structure) throw std::runtime_error(page + " is not in the folder");
  const OpenFile built = BuildResultsXlsx(
      *store_, page, *structure, ResponseFilter{}, ColumnValues::kLabels, stop);
  // Written beside the file and named at the end, so that a failed write
  // leaves the file as it was.
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    char block[64 * 1024];
    off_t offset = 0;
    ssize_t got;
    // pread reads from explicit offsets, so the built file's own position does not matter; the
    // loop ends at end of file, on a read error, or when the stream fails.
    while ((got = pread(built.fd(), block, sizeof block, offset)) > 0 &&
           out.write(block, got)) {
      offset += got;
    }
    // got < 0 means the read failed and errno tells why; a failed flush means the write did.
    if (!out.flush() || got < 0) {
      const std::string why = std::strerror(errno);
      std::filesystem::remove(part);
      throw std::runtime_error("cannot write " + path + ": " + why);
    }
  }
  std::error_code error;
  // The error_code overload lets a failed rename remove the part file before throwing.
  std::filesystem::rename(part, path, error);
  if (error) {
    std::filesystem::remove(part);
    throw std::runtime_error("cannot write " + path + ": " + error.message());
  }
}

bool CollectorService::PageOpen(const std::string& page) {
  return store_->Settings(page).open;
}

void CollectorService::SetPageOpen(const std::string& page, bool open) {
  // The whole settings are read, changed in one field and saved back, so the other fields keep
  // their stored values.
  PageSettings settings = store_->Settings(page);
  settings.open = open;
  store_->SaveSettings(page, settings);
}

std::vector<std::string> CollectorService::RequiredQuestions(
    const std::string& page) {
  return store_->Settings(page).required;
}

std::string CollectorService::SetRequiredQuestions(
    const std::string& page, const std::vector<std::string>& numbers) {
  // The list goes through ChangeSettings as a JSON change, the same check the results' Settings
  // form uses, so a refused list returns its reason and nothing is saved.
  const nlohmann::json change = {{"required", numbers}};
  auto changed = ChangeSettings(store_->Settings(page), change.dump());
  if (auto* reason = std::get_if<std::string>(&changed)) {
    return std::move(*reason);
  }
  store_->SaveSettings(page, std::get<PageSettings>(changed));
  return "";
}

}  // namespace pollwick

// The collector as one object: the folder, the store, the commit queue and
// the HTTP server, started together and stopped in order. `serve` runs one
// until a signal ends it; the Answers window runs one in-process.
#ifndef POLLWICK_COLLECTOR_HTTP_COLLECTOR_SERVICE_H_
#define POLLWICK_COLLECTOR_HTTP_COLLECTOR_SERVICE_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "collector/http/collector.h"
#include "collector/http/http_server.h"
#include "collector/http/serve_options.h"
#include "collector/http/tls_certificate.h"
#include "collector/store/clock.h"
#include "collector/store/commit_queue.h"
#include "collector/store/log_sink.h"
#include "collector/store/notify_sender.h"
#include "collector/store/response_store.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

class CollectorService {
 public:
  // Opens the folder, the certificate and the store (`options.database`
  // must be named), and listens on `options.listen`; when its port is
  // taken, on each of the next `spare_ports` ports in turn. Then prints
  // serve's two start-up lines to `output`. Throws std::exception with a
  // message when it cannot start; nothing is left running then. `log` and
  // `clock` must outlive the service.
  CollectorService(const ServeOptions& options, const ServerLimits& limits,
                   unsigned spare_ports, std::ostream& output, LogSink& log,
                   Clock& clock);
  // Stops as Stop() does.
  ~CollectorService();
  CollectorService(const CollectorService&) = delete;
  CollectorService& operator=(const CollectorService&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const SurveyFolder& folder() const { return folder_; }
  // Null without TLS.
  TlsCertificate* certificate() { return certificate_.get(); }

  // The folder's pages, by name, with what the store holds of each; pages
  // that have responses but are no longer in the folder are left out.
  // Throws StoreError.
  std::vector<PageSummary> Pages();

  // How many responses this service has committed: it changes when a
  // count does. Any thread.
  std::uint64_t committed() const { return queue_->committed(); }

  // A path that opens `target` once with the results cookie (see
  // Collector::OneTimeResultsPath).
  std::string OneTimeResultsPath(std::string target) const {
    return collector_->OneTimeResultsPath(std::move(target));
  }

  // Writes the responses to `page` as the results' Excel download (answers
  // as labels) to the file `path`, replaced whole or left as it was.
  // Throws std::runtime_error when it cannot, or once `stop` is set. Works
  // after Stop() too, and on any thread.
  void SaveExcel(const std::string& page, const std::string& path,
                 std::stop_token stop = {});

  // Why `page` takes no answers though switched open: its limit reached or
  // its closing time passed; empty when neither. Throws StoreError.
  std::string ClosingRule(const std::string& page) const {
    return collector_->ClosingRule(page);
  }

  // From now on the results show the pages' addresses under `url`, as
  // serve's --public-url does. Any thread.
  void SetPublicUrl(std::string url) {
    collector_->SetPublicUrl(std::move(url));
  }

  // Whether `page` is open for answers by its own switch (its closing time
  // and count aside), and turning that switch; every process sharing the
  // store follows it. Throw StoreError.
  bool PageOpen(const std::string& page);
  void SetPageOpen(const std::string& page, bool open);

  // The questions, by number, that a post to `page` must answer to be
  // stored (its `required` setting), and setting them, checked as the
  // results' Settings form checks them: the reason they are refused, or
  // empty once saved. Throw StoreError.
  std::vector<std::string> RequiredQuestions(const std::string& page);
  std::string SetRequiredQuestions(const std::string& page,
                                   const std::vector<std::string>& numbers);

  // Takes no new connections, finishes the commits in flight and frees the
  // port. Does nothing the second time.
  void Stop();
  bool running() const { return !stopped_; }

 private:
  void Listen(const ServeOptions& options, const ServerLimits& limits,
              unsigned spare_ports);

  LogSink& log_;
  Clock& clock_;
  const SurveyFolder folder_;
  std::unique_ptr<TlsCertificate> certificate_;
  std::unique_ptr<ResponseStore> store_;
  std::string token_;
  std::unique_ptr<Collector> collector_;
  std::unique_ptr<CommitQueue> queue_;
  std::unique_ptr<NotifySender> notify_;
  std::unique_ptr<HttpServer> server_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
  bool abandoned_ = false;  // the server could not stop
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_COLLECTOR_SERVICE_H_

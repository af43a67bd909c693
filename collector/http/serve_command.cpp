#include "collector/http/serve_command.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ostream>

#include "collector/http/collector_service.h"
#include "collector/http/serve_options.h"
#include "collector/store/clock.h"
#include "collector/store/log_sink.h"
#include "generator/error_report.h"

namespace pollwick {
namespace {

constexpr int kCannotStart = 1;

// Blocks the stop signals, and SIGHUP when it asks for a reload, in this
// thread and every thread it starts, so that they arrive only where Wait()
// asks for them.
class ServeSignals {
 public:
  ServeSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    // A client that goes away must not end the process, nor a file that
    // reaches the size limit (ulimit -f): the write fails, those posts get
    // 503, and once there is room again they are stored again.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
  }
  ~ServeSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  // The next signal of the set.
  int Wait() {
    int received = 0;
    while (sigwait(&signals_, &received) != 0) {
    }
    return received;
  }

 private:
  sigset_t signals_;
  sigset_t previous_;
};

// Each connection costs a descriptor: take as many as the system allows.
void RaiseDescriptorLimit() {
  rlimit open{};
  if (getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur < open.rlim_max) {
    open.rlim_cur = open.rlim_max;
    setrlimit(RLIMIT_NOFILE, &open);
  }
}

}  // namespace

int RunServeCommand(const std::vector<std::string>& arguments,
                    std::ostream& output, std::ostream& errors) {
  return RunWithOptions(
      kServeCommand, arguments, output, errors,
      [&](const OptionValues& values) {
        ServeOptions options = ServeOptionsFrom(values);
        if (options.database.empty()) {
          options.database = DefaultDatabasePath(std::getenv("XDG_DATA_HOME"),
                                                 std::getenv("HOME"));
          if (options.database.empty()) {
            errors << "pollwick: neither XDG_DATA_HOME nor HOME is set; give "
                      "--database\n";
            return kUsageError;
          }
        }
        return RunServe(options, ServerLimits{}, output, errors);
      });
}

int RunServe(const ServeOptions& options, const ServerLimits& limits,
             std::ostream& output, std::ostream& errors) {
  ServeSignals signals;
  LogSink log(errors);
  SystemClock clock;
  RaiseDescriptorLimit();
  try {
    CollectorService service(options, limits, 0, output, log, clock);
    while (signals.Wait() == SIGHUP) {
      // A service manager reloads with SIGHUP whether or not there is a
      // certificate; without one it must not end the server.
      TlsCertificate* certificate = service.certificate();
      if (!certificate) {
        log.Line("pollwick: nothing to read again without --tls-cert");
        continue;
      }
      // A renewed certificate: new connections get it, open ones keep
      // theirs.
      if (const auto failure = certificate->Reload()) {
        log.Line("pollwick: keeping the certificate in use: " +
                 OneLine(*failure));
      } else {
        log.Line("pollwick: read the certificate and key again");
      }
    }
    log.Line("pollwick: stopping");
    service.Stop();
  } catch (const std::exception& failure) {
    // A database's message may run over several lines.
    PrintReport(errors, failure.what());
    return kCannotStart;
  }
  return 0;
}

}  // namespace pollwick

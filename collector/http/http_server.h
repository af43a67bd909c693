// The HTTP side of `serve`, on libmicrohttpd: a pool of threads, each
// polling its connections, so a slow client costs a connection and never a
// thread. A POST waits for its commit suspended, holding no thread. The
// library gets only the connections that admission lets in (listener.h),
// and deadlines end those that send too slowly (connections.h).
#ifndef POLLWICK_COLLECTOR_HTTP_HTTP_SERVER_H_
#define POLLWICK_COLLECTOR_HTTP_HTTP_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "collector/http/admission.h"
#include "collector/http/client_address.h"
#include "collector/http/collector.h"
#include "collector/http/connections.h"
#include "collector/http/listener.h"
#include "collector/http/reply_builds.h"
#include "collector/http/tls_certificate.h"
#include "collector/store/clock.h"
#include "collector/store/commit_queue.h"
#include "collector/store/log_sink.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace pollwick {

// Each protection can be turned off with 0, so that its cost can be
// measured against an otherwise identical server.
struct ServerLimits {
  unsigned threads = 4;
  unsigned idle_timeout_seconds = 15;
  std::size_t connection_memory = 64 * 1024;
  // Connections served at once, and accepted ones waiting for a slot;
  // 0: sized from the descriptors the process may open.
  unsigned connections = 0;
  unsigned waiting = 0;
  // Beyond this many, an address's connections wait; 0: no cap.
  unsigned connections_per_address = 32;
  // How many may wait per address; 0: none, the rest are closed.
  unsigned waiting_per_address = 1024;
  // How long one may wait; 0: as long as it takes.
  unsigned wait_seconds = 30;
  // The part of `connections` kept for addresses that hold none.
  unsigned new_address_share_percent = 10;
  // A request's head must be whole this long after the connection's start
  // or the previous reply.
  unsigned head_seconds = 10;
  // After the grace, a body must have come at this rate on average.
  unsigned body_grace_seconds = 5;
  unsigned body_bytes_per_second = 1024;
};

class HttpServer {
 public:
  // Access lines go to `log`. Serves HTTPS with `tls` unless it is null.
  // On connections from `trusted_proxies` (numeric addresses), the client
  // is the one X-Forwarded-For names. Throws std::runtime_error when it
  // cannot listen on `address`.
  HttpServer(const ListenAddress& address, const ServerLimits& limits,
             const TlsCertificate* tls,
             const std::vector<std::string>& trusted_proxies,
             const Collector& collector, CommitQueue& queue, LogSink& log,
             Clock& clock);
  // Stops as Stop() does.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return listener_->port(); }

  // Takes no new connections, lets every POST whose body arrived finish
  // its commit and get its reply, then closes all connections. False when
  // commits were still waiting after a grace: the library then goes on
  // running, since it cannot stop with connections suspended, and calls
  // into this object until the process ends, so the caller must not
  // destroy it.
  bool Stop();

 private:
  friend struct ServerCallbacks;
  struct Exchange;
  // The client of the request on `connection`, and whether it came over
  // HTTPS to the proxy that forwarded it.
  ForwardedClient Client(MHD_Connection* connection,
                         const Exchange& exchange) const;
  // Counts a POST that waits for its commit; false once stopping.
  bool BeginWaiting();
  void EndWaiting();

  const Collector& collector_;
  CommitQueue& queue_;
  LogSink& log_;
  Clock& clock_;
  const TlsCertificate* const tls_;
  const std::set<std::string> trusted_;
  std::unique_ptr<Admission> admission_;
  std::unique_ptr<Connections> connections_;
  std::unique_ptr<Listener> listener_;
  ReplyBuilds builds_;
  MHD_Daemon* daemon_ = nullptr;

  std::mutex mutex_;
  std::condition_variable idle_;
  int waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_HTTP_SERVER_H_

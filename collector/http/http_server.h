// The HTTP side of `serve`, on libmicrohttpd: a pool of threads, each
// polling its connections, so a slow client costs a connection and never a
// thread. A POST waits for its commit suspended, holding no thread.
#ifndef POLLWICK_COLLECTOR_HTTP_HTTP_SERVER_H_
#define POLLWICK_COLLECTOR_HTTP_HTTP_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "collector/http/collector.h"
#include "collector/store/clock.h"
#include "collector/store/commit_queue.h"
#include "collector/store/log_sink.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace pollwick {

struct ListenAddress {
  std::string host;  // a numeric IPv4 or IPv6 address, or "localhost"
  std::uint16_t port = 0;
};

struct ServerLimits {
  unsigned threads = 4;
  unsigned idle_timeout_seconds = 15;
  unsigned connections_per_address = 32;
  unsigned connections = 1000;
  std::size_t connection_memory = 64 * 1024;
};

class HttpServer {
 public:
  // Access lines go to `log`. Throws std::runtime_error when it cannot
  // listen on `address`.
  HttpServer(const ListenAddress& address, const ServerLimits& limits,
             const Collector& collector, CommitQueue& queue, LogSink& log,
             Clock& clock);
  // Stops as Stop() does.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Takes no new connections, lets every POST whose body arrived finish
  // its commit and get its reply, then closes all connections.
  void Stop();

 private:
  friend struct ServerCallbacks;
  struct Exchange;
  // Counts a POST that waits for its commit; false once stopping.
  bool BeginWaiting();
  void EndWaiting();

  const Collector& collector_;
  CommitQueue& queue_;
  LogSink& log_;
  Clock& clock_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;

  std::mutex mutex_;
  std::condition_variable idle_;
  int waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_HTTP_SERVER_H_

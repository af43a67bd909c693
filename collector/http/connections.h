// Every connection handed to the HTTP library, from the moment it is
// admitted until the library closes it, with the part of a request it is
// in and the deadlines that end it.
//
// A client that trickles a byte now and then resets any idle timeout, so
// the deadlines here are totals that trickled bytes cannot move: a
// request's head must be complete within `head` of the connection's start
// (or of the previous request's end on a kept-alive connection), and its
// body must arrive at `body_bytes_per_second` on average once `body_grace`
// has passed. A reaper thread checks them a few times a second and ends an
// expired connection with shutdown(2) on its socket: the library then sees
// the connection end and cleans it up itself, as when a client hangs up.
// A request that is being answered, or whose answers wait for their commit,
// is never ended here.
//
// The shutdown is safe only if the descriptor still names this connection.
// libmicrohttpd (0.9.75, daemon.c, MHD_cleanup_connections) calls the
// CLOSED notification before it closes the socket, and End() removes the
// entry under the same mutex the reaper holds while it calls shutdown(2);
// so an entry the reaper sees always names an open socket of its own, never
// a reused descriptor.
#ifndef POLLWICK_COLLECTOR_HTTP_CONNECTIONS_H_
#define POLLWICK_COLLECTOR_HTTP_CONNECTIONS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace pollwick {

struct DeadlineLimits {
  std::chrono::milliseconds head{0};  // 0: no deadline for the head
  std::chrono::milliseconds body_grace{0};
  unsigned body_bytes_per_second = 0;  // 0: no deadline for the body
};

class Connections {
 public:
  enum class Phase { kHead, kBody, kBusy };

  // One connection. The phase fields are written by the library's thread
  // that serves it and read by the reaper.
  struct Connection {
    Connection(int fd, std::string address, std::string key)
        : fd(fd), address(std::move(address)), key(std::move(key)) {}
    const int fd;
    const std::string address;  // the peer, numeric
    const std::string key;      // what admission counts it under
    // Held until the connection ends (its TLS credentials).
    std::shared_ptr<const void> keep;

    std::atomic<Phase> phase{Phase::kHead};
    std::atomic<std::int64_t> since_ms{0};  // when the phase began
    std::atomic<std::uint64_t> body_bytes{0};
    std::atomic<bool> kept_alive{false};  // a request was answered on it

    // Under the registry's mutex.
    bool started = false;
    bool cut = false;
  };

  // `crowded(key)` tells whether connections of that key wait for a slot;
  // the reaper then ends its idle kept-alive connections, so the slots go
  // round.
  Connections(const DeadlineLimits& limits,
              std::function<bool(const std::string& key)> crowded);
  // Stops the reaper.
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Before the library gets `fd`. Returns the key of an earlier connection
  // with this descriptor that the library dropped without a word (it can
  // only have, as the descriptor came back from accept); its slot is free.
  std::optional<std::string> Expect(int fd, std::string address,
                                    std::string key);
  // The library refused `fd`.
  std::optional<std::string> Forget(int fd);
  // The library started serving `fd`; nullptr for a descriptor not
  // expected.
  Connection* Start(int fd);
  // The library is about to close the connection; returns its key.
  std::string End(Connection* connection);

  // A request's head is complete; its body, if any, follows.
  static void HeadDone(Connection& connection);
  static void BodyBytes(Connection& connection, std::size_t bytes);
  // The request is whole or answered: its reply, or its commit, is under way.
  static void Busy(Connection& connection);
  // The reply is sent; the connection waits for the next head.
  static void RequestDone(Connection& connection);

  std::size_t size() const;

 private:
  static std::int64_t NowMs();
  void Reap();
  bool Expired(const Connection& connection, std::int64_t now) const;

  const DeadlineLimits limits_;
  const std::function<bool(const std::string&)> crowded_;
  mutable std::mutex mutex_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_CONNECTIONS_H_

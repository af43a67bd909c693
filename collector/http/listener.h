// The listening socket and the thread that accepts on it. Each connection
// is offered to the admission policy; the admitted are registered with the
// deadlines and handed to the HTTP library, the waiting are held here
// (accepted, unread) until admission lets them in, and the rest closed.
// The library never listens itself, so it cannot refuse anyone on its own.
#ifndef POLLWICK_COLLECTOR_HTTP_LISTENER_H_
#define POLLWICK_COLLECTOR_HTTP_LISTENER_H_

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

#include "collector/http/admission.h"
#include "collector/http/connections.h"
#include "collector/store/log_sink.h"

namespace pollwick {

// Listening failed; `error` is the errno of the last attempt (EADDRINUSE
// when another program holds the port).
class ListenError : public std::runtime_error {
 public:
  ListenError(const std::string& what, int error)
      : std::runtime_error(what), error(error) {}
  const int error;
};

struct ListenAddress {
  std::string host;  // a numeric IPv4 or IPv6 address, or "localhost"
  std::uint16_t port = 0;
};

class Listener {
 public:
  // Hands an admitted connection to the library; false when the library
  // refused it (and closed it).
  using Hand =
      std::function<bool(int fd, const sockaddr* peer, socklen_t length)>;

  // Listens on `address` at once (throws ListenError when it cannot) and
  // accepts once Start() is called. Connections from `trusted_proxies`
  // (canonical addresses) are not capped per address.
  Listener(const ListenAddress& address,
           const std::set<std::string>& trusted_proxies, Admission& admission,
           Connections& connections, LogSink& log);
  // Stops as Stop() does.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }

  void Start(Hand hand);
  // The library ended a connection: its slot goes to a waiter, if any.
  // Any thread.
  void Ended(Connections::Connection* connection);
  // Accepts no more and closes the listening socket and every waiter.
  void Stop();

 private:
  struct Peer {
    sockaddr_storage address;
    socklen_t length;
    std::string numeric;
    std::string key;
  };

  void Run();
  void AcceptAll();
  void Carry(const Admission::Decision& decision);
  void Release(const std::string& key);
  void Wake();

  const std::set<std::string> trusted_;
  Admission& admission_;
  Connections& connections_;
  LogSink& log_;
  Hand hand_;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd
  std::uint16_t port_ = 0;
  std::unordered_map<int, Peer> waiting_;  // the accept thread's own
  bool accept_failing_ = false;
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_LISTENER_H_

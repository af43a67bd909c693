/*
 * Accepts TCP connections on one socket and decides, through the admission policy, which go on to
 * the HTTP library now, which wait here accepted but unread, and which are closed. A single thread
 * runs Run(): it sleeps in poll(2) on an eventfd and the listening socket, accepts in batches, and
 * passes every Admission::Decision to Carry(), which closes, admits or keeps descriptors.
 * `waiting_` maps each held descriptor to its peer, so that an admitted one can be registered with
 * Connections and handed on with its address. Other threads reach the loop only through Ended()
 * and Stop(), which write to the eventfd.
 */
#include "collector/http/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "collector/http/client_address.h"

namespace pollwick {
namespace {

// Connections taken from the backlog in one go before the thread looks
// at its other work.
constexpr int kAcceptBatch = 64;

// How often waiters are checked for the time limit.
constexpr auto kExpireEvery = std::chrono::milliseconds(500);

// After accept(2) ran out of descriptors or memory, the backlog waits
// this long, rather than waking the thread in a loop.
constexpr int kBackOffMs = 100;

// Tries each address getaddrinfo returns, in order, and keeps the first socket that both binds and
// listens. The ListenError carries the errno of the last failed attempt, or 0 when the name itself
// could not be looked up.
int OpenListener(const ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int looked =
      getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (looked != 0) {
    throw ListenError(
        "cannot listen on " + address.host + ": " + gai_strerror(looked), 0);
  }
  std::string failure = "no address";
  int error = 0;
  int listener = -1;
  for (addrinfo* each = found; each && listener < 0; each = each->ai_next) {
    const int fd = socket(each->ai_family,
                          each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          each->ai_protocol);
    if (fd < 0) {
      error = errno;
      failure = std::strerror(error);
      continue;
    }
    const int on = 1;
    // Lets a restarted server bind the port again while old connections on it are still closing.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, each->ai_addr, each->ai_addrlen) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
      error = errno;
      failure = std::strerror(error);
      close(fd);
      continue;
    }
    listener = fd;
  }
  freeaddrinfo(found);
  if (listener < 0) {
    throw ListenError(
        "cannot listen on " + address.host + ":" + port + ": " + failure,
        error);
  }
  return listener;
}

// Reads the port back from the bound socket, so a ListenAddress with port 0 reports the port the
// system chose.
std::uint16_t BoundPort(int listener) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.ss_family == AF_INET6
                   ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

Listener::Listener(const ListenAddress& address,
                   const std::set<std::string>& trusted_proxies,
                   Admission& admission, Connections& connections, LogSink& log)
    : trusted_(trusted_proxies),
      admission_(admission),
      connections_(connections),
      log_(log) {
  listener_ = OpenListener(address);
  port_ = BoundPort(listener_);
  // The eventfd is how other threads interrupt the accept thread's poll(2).
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    close(listener_);
    throw std::runtime_error(std::string("cannot make an event descriptor: ") +
                             std::strerror(errno));
  }
}

Listener::~Listener() {
  Stop();
  close(wake_);
}

void Listener::Start(Hand hand) {
  hand_ = std::move(hand);
  thread_ = std::thread([this] { Run(); });
}

void Listener::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  // The listening socket and the waiters are closed only after the join, so Carry() here never
  // runs alongside the accept thread's use of `waiting_`.
  close(listener_);
  Carry(admission_.CloseAll());
}

void Listener::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the thread; nothing is lost.
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

// Connections::End gives back the address key the connection was counted under, and that key frees
// a slot in admission.
void Listener::Ended(Connections::Connection* connection) {
  Release(connections_.End(connection));
}

void Listener::Release(const std::string& key) {
  // Admission::Release is true when a waiter may now be let in; the wake makes the accept thread
  // call Drain() and admit it.
  if (admission_.Release(key)) Wake();
}

void Listener::Run() {
  // Waiters are expired every 500 ms, but poll wakes at least every 250 ms, so an expiry is at
  // most about a quarter second late.
  auto next_expiry = Admission::Clock::now() + kExpireEvery;
  int back_off_ms = 0;
  for (;;) {
    pollfd ready[2] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    // While accepting is backing off, only the eventfd is polled, for 100 ms, so the
    // still-readable listening socket cannot wake the loop over and over.
    const int count = back_off_ms > 0 ? 1 : 2;
    const int timeout = back_off_ms > 0
                            ? back_off_ms
                            : static_cast<int>(kExpireEvery.count() / 2);
    poll(ready, count, timeout);
    back_off_ms = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (ready[0].revents & POLLIN) {
      std::uint64_t ignored;
      // Reading the eventfd resets its counter to zero, so several wakes since the last poll are
      // handled by one Drain().
      [[maybe_unused]] const ssize_t got =
          read(wake_, &ignored, sizeof ignored);
      Carry(admission_.Drain());
    }
    // Guarded by `count`, since during a back-off the listening socket's entry was not polled and
    // its revents tell nothing.
    if (count == 2 && (ready[1].revents & POLLIN)) {
      AcceptAll();
      if (accept_failing_) back_off_ms = kBackOffMs;
    }
    const auto now = Admission::Clock::now();
    if (now >= next_expiry) {
      Carry(admission_.Expire(now));
      next_expiry = now + kExpireEvery;
    }
  }
}

void Listener::AcceptAll() {
  // Stops after 64 accepts even if more are queued, so the eventfd and expiry are still seen under
  // a steady flood; the rest are accepted on the next pass.
  for (int i = 0; i < kAcceptBatch; ++i) {
    Peer peer{};
    peer.length = sizeof peer.address;
    const int fd =
        accept4(listener_, reinterpret_cast<sockaddr*>(&peer.address),
                &peer.length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // EAGAIN means the backlog is empty, which is the usual end of a batch.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
          errno == ENOMEM) {
        // Said once for each run of failures; the backlog keeps the
        // clients meanwhile.
        if (!accept_failing_) {
          log_.Line(std::string("pollwick: cannot accept connections: ") +
                    std::strerror(errno));
        }
        accept_failing_ = true;
        return;
      }
      continue;  // the client left first, or a signal
    }
    // A successful accept ends a run of failures, so the next failure is logged again.
    accept_failing_ = false;
    peer.numeric = NumericAddress(reinterpret_cast<sockaddr*>(&peer.address));
    const bool trusted = trusted_.count(peer.numeric) > 0;
    // Trusted proxies get a key of their own, apart from AddressKey's, and are offered with the
    // per-address flag false.
    peer.key = trusted ? "proxy " + peer.numeric : AddressKey(peer.numeric);
    // The key is copied before `peer` is moved into the map, since Offer needs it afterwards.
    const std::string key = peer.key;
    // The peer is stored before Offer, because Offer may admit the descriptor at once and Carry()
    // then looks it up here.
    waiting_[fd] = std::move(peer);
    Carry(admission_.Offer(key, !trusted, fd, Admission::Clock::now()));
  }
}

void Listener::Carry(const Admission::Decision& decision) {
  for (const int fd : decision.close) {
    waiting_.erase(fd);
    close(fd);
  }
  for (const int fd : decision.admit) {
    const auto found = waiting_.find(fd);
    // Admission only admits descriptors it was offered and not yet closed, and every offered one
    // was put into `waiting_` first.
    assert(found != waiting_.end());
    Peer peer = std::move(found->second);
    waiting_.erase(found);
    // Expect may push out another connection's registration; its key is released so its slot is
    // not lost.
    if (auto dropped = connections_.Expect(fd, peer.numeric, peer.key)) {
      Release(*dropped);
    }
    if (!hand_(fd, reinterpret_cast<sockaddr*>(&peer.address), peer.length)) {
      log_.Line(std::string("pollwick: the HTTP library refused a "
                            "connection: ") +
                std::strerror(errno));
      // A refused connection is unregistered again and its slot released, so it does not count
      // against its address.
      if (auto key = connections_.Forget(fd)) Release(*key);
    }
  }
}

}  // namespace pollwick

#include "collector/http/connections.h"

#include <sys/socket.h>

#include <cassert>

namespace pollwick {
namespace {

// How often the reaper looks: the deadlines hold to within this.
constexpr auto kTick = std::chrono::milliseconds(200);

// A kept-alive connection idle this long is ended while others of its
// address wait; a client's next request on it usually follows sooner.
constexpr std::int64_t kIdleMs = 100;

}  // namespace

Connections::Connections(const DeadlineLimits& limits,
                         std::function<bool(const std::string&)> crowded)
    : limits_(limits), crowded_(std::move(crowded)) {
  reaper_ = std::thread([this] { Reap(); });
}

Connections::~Connections() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  reaper_.join();
}

std::int64_t Connections::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> Connections::Expect(int fd, std::string address,
                                               std::string key) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> dropped;
  auto& slot = connections_[fd];
  if (slot) {
    // A started connection leaves before its descriptor is closed, so only
    // one the library never started can be here.
    assert(!slot->started);
    dropped = slot->key;
  }
  slot = std::make_unique<Connection>(fd, std::move(address), std::move(key));
  return dropped;
}

std::optional<std::string> Connections::Forget(int fd) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return std::nullopt;
  std::string key = found->second->key;
  connections_.erase(found);
  return key;
}

Connections::Connection* Connections::Start(int fd) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return nullptr;
  Connection& connection = *found->second;
  connection.started = true;
  connection.since_ms = NowMs();
  return &connection;
}

std::string Connections::End(Connection* connection) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(connection->fd);
  assert(found != connections_.end() && found->second.get() == connection);
  std::string key = connection->key;
  connections_.erase(found);
  return key;
}

// Each writer sets the time before the phase, and the reaper reads the
// phase first, so it never pairs a new phase with an old time.
void Connections::HeadDone(Connection& connection) {
  connection.body_bytes = 0;
  connection.since_ms = NowMs();
  connection.phase = Phase::kBody;
}

void Connections::BodyBytes(Connection& connection, std::size_t bytes) {
  connection.body_bytes += bytes;
}

void Connections::Busy(Connection& connection) {
  connection.phase = Phase::kBusy;
}

void Connections::RequestDone(Connection& connection) {
  connection.kept_alive = true;
  connection.since_ms = NowMs();
  connection.phase = Phase::kHead;
}

std::size_t Connections::size() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

bool Connections::Expired(const Connection& connection,
                          std::int64_t now) const {
  const Phase phase = connection.phase;
  const std::int64_t elapsed = now - connection.since_ms;
  switch (phase) {
    case Phase::kHead:
      if (limits_.head.count() > 0 && elapsed > limits_.head.count()) {
        return true;
      }
      return connection.kept_alive && elapsed >= kIdleMs &&
             crowded_(connection.key);
    case Phase::kBody: {
      if (limits_.body_bytes_per_second == 0) return false;
      const std::int64_t late = elapsed - limits_.body_grace.count();
      return late > 0 &&
             connection.body_bytes * 1000 < static_cast<std::uint64_t>(late) *
                                                limits_.body_bytes_per_second;
    }
    case Phase::kBusy:
      return false;
  }
  return false;
}

void Connections::Reap() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kTick, [&] { return stopping_; })) {
    const std::int64_t now = NowMs();
    for (auto& [fd, connection] : connections_) {
      if (!connection->started || connection->cut ||
          !Expired(*connection, now)) {
        continue;
      }
      // The library sees the connection end and closes it; see the top of
      // the header for why `fd` is still this connection's.
      shutdown(fd, SHUT_RDWR);
      connection->cut = true;
    }
  }
}

}  // namespace pollwick

// How much one client may ask of `serve`: posts in a minute, and wrong
// results tokens before it is locked out of the results for a minute.
//
// A client's minute of posts starts with the first post it makes and ends
// 60 seconds later; the next post after it starts a new one. Past its
// posts, a client waits for its minute to end. Wrong tokens are counted
// the same way, and the tenth in a minute locks the client out for the
// minute that follows.
//
// A client is an address, or for IPv6 the /64 network it is in: one machine
// there holds many addresses, as a machine behind IPv4 NAT holds one.
//
// Memory stays bounded however many addresses ask. Nothing a client did
// matters more than a minute after it, so clients are kept in two
// generations: once the newer is a minute old, or holds `max_clients`, the
// older is dropped whole and the newer takes its place. Time alone drops
// only what no longer counts; under a flood of addresses the oldest start
// afresh, as a flood of addresses could anyway.
#ifndef POLLWICK_COLLECTOR_HTTP_CLIENT_LIMITS_H_
#define POLLWICK_COLLECTOR_HTTP_CLIENT_LIMITS_H_

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pollwick {

class ClientLimits {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  static constexpr std::chrono::seconds kMinute{60};
  static constexpr unsigned kWrongTokens = 10;
  static constexpr std::size_t kMaxClients = 50000;

  // `posts_per_minute` 0: posts are not limited.
  explicit ClientLimits(unsigned posts_per_minute,
                        std::size_t max_clients = kMaxClients);

  // Counts a post of `client` at `now`: zero when it may go ahead, else
  // the whole seconds (at least 1) until it may, and it is not counted.
  std::chrono::seconds TakePost(std::string_view client, TimePoint now);

  // The whole seconds left of the client's lockout from the results, or
  // zero when it has none.
  std::chrono::seconds LockedOut(std::string_view client, TimePoint now);

  // Counts a wrong token from `client`.
  void CountWrongToken(std::string_view client, TimePoint now);

  // The clients kept, at most twice `max_clients`.
  std::size_t clients();

 private:
  struct Client {
    TimePoint posts_since{};
    unsigned posts = 0;
    TimePoint wrong_since{};
    unsigned wrong = 0;
    TimePoint locked_until{};
  };
  using Clients = std::unordered_map<std::string, Client>;

  // The client's entry, made or brought into the newer generation.
  Client& Find(std::string_view client, TimePoint now);

  const unsigned posts_per_minute_;
  const std::size_t max_clients_;
  std::mutex mutex_;
  Clients newer_, older_;
  TimePoint newer_since_{};
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_CLIENT_LIMITS_H_

/*
 * Counts posts and wrong results tokens per client key, under one mutex, in two generations of
 * maps that Find rotates. TakePost and CountWrongToken go through Find, which brings a client's
 * entry into the newer generation and turns the generations when the newer one is a minute old or
 * full. LockedOut only looks entries up, so asking about a lockout never creates or moves one.
 * Every window is tested with InMinute, and every wait is rounded by Wait.
 */
#include "collector/http/client_limits.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cassert>

#include "collector/survey/access_token.h"

namespace pollwick {
namespace {

// The name a client is counted under: its address, or for IPv6 its /64.
std::string ClientKey(std::string_view remote) {
  // IPv6 is folded to its first 8 bytes through LowerHex, a spelling different from AddressKey's;
  // IPv4, IPv4-mapped IPv6 and text that does not parse are counted exactly as given.
  std::string text(remote);
  in6_addr v6;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1 &&
      !IN6_IS_ADDR_V4MAPPED(&v6)) {
    return LowerHex(std::string_view(reinterpret_cast<const char*>(&v6), 8)) +
           "/64";
  }
  return text;
}

bool InMinute(ClientLimits::TimePoint since, ClientLimits::TimePoint now) {
  // A clock set back ends the minute rather than stretch it.
  return since <= now && now < since + ClientLimits::kMinute;
}

std::chrono::seconds Wait(ClientLimits::TimePoint::duration left) {
  // 2.3 s left gives 3 s, and 0.2 s gives 1 s, so a refusal never reads as zero, which means go
  // ahead.
  return std::max(std::chrono::seconds(1),
                  std::chrono::ceil<std::chrono::seconds>(left));
}

}  // namespace

ClientLimits::ClientLimits(unsigned posts_per_minute, std::size_t max_clients)
    : posts_per_minute_(posts_per_minute), max_clients_(max_clients) {
  assert(max_clients > 0);
}

std::chrono::seconds ClientLimits::TakePost(std::string_view client,
                                            TimePoint now) {
  // With no limit this returns before taking the lock or making an entry.
  if (posts_per_minute_ == 0) return {};
  std::lock_guard lock(mutex_);
  Client& counted = Find(client, now);
  if (!InMinute(counted.posts_since, now)) {
    counted.posts_since = now;
    counted.posts = 0;
  }
  if (counted.posts >= posts_per_minute_) {
    return Wait(counted.posts_since + kMinute - now);
  }
  ++counted.posts;
  return {};
}

std::chrono::seconds ClientLimits::LockedOut(std::string_view client,
                                             TimePoint now) {
  std::lock_guard lock(mutex_);
  const std::string key = ClientKey(client);
  for (const Clients* generation : {&newer_, &older_}) {
    const auto found = generation->find(key);
    if (found == generation->end()) continue;
    const TimePoint until = found->second.locked_until;
    // until - kMinute is when the lockout began, so this holds for the minute from then until
    // `until`; the default locked_until of the epoch gives zero.
    return InMinute(until - kMinute, now) ? Wait(until - now)
                                          : std::chrono::seconds();
  }
  return {};
}

void ClientLimits::CountWrongToken(std::string_view client, TimePoint now) {
  std::lock_guard lock(mutex_);
  Client& counted = Find(client, now);
  if (!InMinute(counted.wrong_since, now)) {
    counted.wrong_since = now;
    counted.wrong = 0;
  }
  // The count restarts once the lock is set, so the next lock needs another ten wrong tokens.
  if (++counted.wrong == kWrongTokens) {
    counted.locked_until = now + kMinute;
    counted.wrong = 0;
  }
}

std::size_t ClientLimits::clients() {
  std::lock_guard lock(mutex_);
  return newer_.size() + older_.size();
}

ClientLimits::Client& ClientLimits::Find(std::string_view client,
                                         TimePoint now) {
  const auto turn = [&] {
    older_ = std::move(newer_);
    newer_.clear();
    newer_since_ = now;
  };
  // newer_since_ starts at the epoch, so the first call turns the generations.
  if (!InMinute(newer_since_, now)) turn();
  std::string key = ClientKey(client);
  if (const auto found = newer_.find(key); found != newer_.end()) {
    return found->second;
  }
  Client kept;
  // A client moved up from the older generation keeps its counts, and erasing it there keeps each
  // key in one generation only.
  if (const auto old = older_.find(key); old != older_.end()) {
    kept = old->second;
    older_.erase(old);
  }
  // Turning when full drops the older generation whole; the key was already erased from it, so the
  // entry being moved survives.
  if (newer_.size() >= max_clients_) turn();
  return newer_.emplace(std::move(key), kept).first->second;
}

}  // namespace pollwick

/*
 * Decides, under one mutex, which arriving connections are served, which queue per address and
 * which are closed, and keeps the running totals that CheckCounts re-derives in debug builds.
 * Offer admits at once only when the address has no queue and Eligible allows it; otherwise it
 * queues the connection or closes it, calling Evict when the shared waiting room is full. Release
 * only frees a slot, so the caller must then call Drain, which admits queued connections,
 * fewest-holding address first. Each call returns a Decision of descriptors for the caller to act
 * on, and addresses left holding nothing are erased by Forget or Expire.
 */
#include "collector/http/admission.h"

#include <cassert>

namespace pollwick {

Admission::Admission(const AdmissionLimits& limits) : limits_(limits) {
  assert(limits_.active > 0);
  // The share must leave at least one slot for addresses that already hold connections; otherwise
  // Eligible would compute a room of zero, or wrap the unsigned subtraction, for them.
  assert(limits_.new_address_share < limits_.active);
}

bool Admission::Eligible(const Address& address) const {
  // The per-address cap binds only capped addresses, and only when per_address is nonzero.
  if (address.capped && limits_.per_address != 0 &&
      address.active >= limits_.per_address) {
    return false;
  }
  // The kept share is for addresses that hold nothing yet.
  const unsigned room = address.active == 0
                            ? limits_.active
                            : limits_.active - limits_.new_address_share;
  return active_ < room;
}

void Admission::Admit(Address& address, int fd, Decision& decision) {
  ++address.active;
  ++active_;
  decision.admit.push_back(fd);
}

Admission::Decision Admission::Offer(const std::string& key, bool capped,
                                     int fd, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Decision decision;
  // operator[] makes an entry for a new key; the closing branch Forgets it again, so a refused
  // newcomer leaves nothing behind.
  Address& address = addresses_[key];
  address.capped = capped;
  // An address that already has a queue puts the new connection at its back even when a slot is
  // free, so that its connections are served in arrival order.
  if (address.waiting.empty() && Eligible(address)) {
    Admit(address, fd, decision);
  } else if (address.waiting.size() >= limits_.waiting_per_address ||
             (waiting_ >= limits_.waiting && !Evict(address, decision))) {
    // With waiting_per_address 0, any connection that cannot be served at once is closed here.
    decision.close.push_back(fd);
    Forget(key);
  } else {
    address.waiting.push_back({fd, now});
    ++waiting_;
  }
  CheckCounts();
  return decision;
}

// Evicts only when the fullest queue is at least two longer than the newcomer's: with 3 against 1
// it drops one, leaving 2 against the newcomer's 2 once it queues; with 2 against 1 it refuses. A
// newcomer whose own queue is the fullest is always refused.
bool Admission::Evict(const Address& newcomer, Decision& decision) {
  Address* most = nullptr;
  for (auto& [key, address] : addresses_) {
    if (!most || address.waiting.size() > most->waiting.size()) {
      most = &address;
    }
  }
  if (!most || most->waiting.size() <= newcomer.waiting.size() + 1) {
    return false;
  }
  // The back is the newest waiter, because Offer pushes at the back.
  decision.close.push_back(most->waiting.back().fd);
  most->waiting.pop_back();
  --waiting_;
  return true;
}

bool Admission::Release(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(key);
  assert(found != addresses_.end() && found->second.active > 0);
  // In a build without asserts, an unknown key or one holding nothing changes nothing.
  if (found != addresses_.end() && found->second.active > 0) {
    --found->second.active;
    --active_;
    Forget(key);
  }
  CheckCounts();
  return waiting_ > 0;
}

Admission::Decision Admission::Drain() {
  std::lock_guard lock(mutex_);
  Decision decision;
  // Each pass rescans every address and admits one connection, so Eligible is judged again on the
  // updated counts; the loop stops once no queued address is eligible.
  while (waiting_ > 0) {
    Address* next = nullptr;
    for (auto& [key, address] : addresses_) {
      if (address.waiting.empty() || !Eligible(address)) continue;
      if (!next || address.active < next->active ||
          (address.active == next->active &&
           address.waiting.front().since < next->waiting.front().since)) {
        next = &address;
      }
    }
    if (!next) break;
    const int fd = next->waiting.front().fd;
    next->waiting.pop_front();
    --waiting_;
    Admit(*next, fd, decision);
  }
  CheckCounts();
  return decision;
}

Admission::Decision Admission::Expire(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Decision decision;
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    auto& waiting = it->second.waiting;
    // Queues are in arrival order, so the first waiter still within the limit ends the scan of
    // that address.
    while (!waiting.empty() &&
           now - waiting.front().since > limits_.wait_limit) {
      decision.close.push_back(waiting.front().fd);
      waiting.pop_front();
      --waiting_;
    }
    if (it->second.active == 0 && waiting.empty()) {
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
  CheckCounts();
  return decision;
}

Admission::Decision Admission::CloseAll() {
  std::lock_guard lock(mutex_);
  Decision decision;
  for (auto& [key, address] : addresses_) {
    for (const Waiter& waiter : address.waiting) {
      decision.close.push_back(waiter.fd);
    }
    address.waiting.clear();
  }
  // The address entries and their active counts stay; only the waiters go.
  waiting_ = 0;
  return decision;
}

bool Admission::HasWaiters(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(key);
  return found != addresses_.end() && !found->second.waiting.empty();
}

unsigned Admission::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

unsigned Admission::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void Admission::Forget(const std::string& key) {
  const auto found = addresses_.find(key);
  if (found != addresses_.end() && found->second.active == 0 &&
      found->second.waiting.empty()) {
    addresses_.erase(found);
  }
}

// With NDEBUG defined this does nothing.
void Admission::CheckCounts() const {
#ifndef NDEBUG
  unsigned active = 0, waiting = 0;
  for (const auto& [key, address] : addresses_) {
    active += address.active;
    waiting += static_cast<unsigned>(address.waiting.size());
  }
  assert(active == active_ && waiting == waiting_);
#endif
}

}  // namespace pollwick

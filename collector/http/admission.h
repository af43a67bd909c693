// Who of the connections that arrive gets served now, who waits, and who is
// turned away.
//
// A public server is shared by respondents who each hold a connection or
// six, by many respondents behind one address (a school's NAT, a proxy),
// and now and then by someone who opens connections only to hold them. The
// policy keeps three promises:
//
//  - An address holds at most `per_address` connections being served.
//    Beyond that a connection is accepted but waits, unread (the kernel
//    keeps what it sent), in that address's queue, and is served in turn as
//    a slot of its address frees. A client is never refused because its
//    address is shared; it waits.
//  - `new_address_share` of the `active` slots are kept for addresses that
//    hold none, so that however many connections a crowd of addresses
//    holds, a newcomer is served at once.
//  - Waiting is bounded: per address, in all, and in time. A connection
//    beyond a bound is closed; when the waiting room is full, a newcomer
//    from an address that waits little takes the place of the newest waiter
//    of the address that waits most.
//
// When a slot frees, the waiter of the address holding the fewest
// connections goes first (the oldest of them, on a tie), so a newcomer
// never queues behind a crowd.
//
// Invariants: the counts are the sums of what each address holds; and after
// Offer() or Drain() no waiter could be admitted, so a slot that Release()
// frees stays idle only until the caller drains. No call blocks for long. The
// class holds only numbers and descriptors; it opens and closes nothing: its
// caller carries out each Decision.
#ifndef POLLWICK_COLLECTOR_HTTP_ADMISSION_H_
#define POLLWICK_COLLECTOR_HTTP_ADMISSION_H_

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pollwick {

struct AdmissionLimits {
  unsigned active = 1;               // connections served at once, > 0
  unsigned waiting = 0;              // connections waiting, in all
  unsigned per_address = 0;          // 0: no cap per address
  unsigned waiting_per_address = 0;  // 0: none waits, beyond the cap
  unsigned new_address_share = 0;    // slots of `active` kept; < active
  std::chrono::milliseconds wait_limit{0};
};

class Admission {
 public:
  using Clock = std::chrono::steady_clock;

  // What the caller must do: serve these descriptors, close those.
  struct Decision {
    std::vector<int> admit;
    std::vector<int> close;
  };

  explicit Admission(const AdmissionLimits& limits);
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Connection `fd` arrived from `address` (an AddressKey). An address that
  // is not `capped` (a trusted proxy, which carries many clients) is held to
  // the total only.
  Decision Offer(const std::string& address, bool capped, int fd,
                 Clock::time_point now);
  // A connection of `address` that was admitted has ended. True when
  // connections wait, which Drain() may now admit.
  bool Release(const std::string& address);
  // Admits waiters while any may be, the fewest-holding address first.
  Decision Drain();
  // Closes the waiters that waited past the limit.
  Decision Expire(Clock::time_point now);
  // Closes every waiter (the server stops).
  Decision CloseAll();

  // True while connections of `address` wait: its replies then ask the
  // client to close, so that the slots go round.
  bool HasWaiters(const std::string& address) const;

  unsigned active() const;
  unsigned waiting() const;

 private:
  struct Waiter {
    int fd;
    Clock::time_point since;
  };
  struct Address {
    unsigned active = 0;
    bool capped = true;
    std::deque<Waiter> waiting;
  };

  bool Eligible(const Address& address) const;
  void Admit(Address& address, int fd, Decision& decision);
  // Makes room for a waiter of `newcomer` in a full waiting room by closing
  // the newest waiter of the address that waits most; false when that would
  // not be fairer.
  bool Evict(const Address& newcomer, Decision& decision);
  void Forget(const std::string& key);
  void CheckCounts() const;

  const AdmissionLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Address> addresses_;
  unsigned active_ = 0;
  unsigned waiting_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_ADMISSION_H_

// The admission policy on its own, step by step, where the real program
// cannot be made to show it quickly: the waiting room's fairness when it
// is full, the order in which waiters get freed slots, and the time limit.
#include "collector/http/admission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pollwick {
namespace {

using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

TEST(AdmissionTest, WaitersAreServedFairlyAndNotForever) {
  AdmissionLimits limits;
  limits.active = 4;
  limits.waiting = 3;
  limits.per_address = 2;
  limits.waiting_per_address = 2;
  limits.new_address_share = 1;
  limits.wait_limit = 10s;
  Admission admission(limits);
  const auto start = Admission::Clock::now();
  enum Op { kOffer, kRelease, kDrain, kExpire };
  const struct {
    Op op;
    const char* address;
    int fd;  // offered; for kExpire, the seconds since the start
    std::vector<int> admit, close;
  } kSteps[] = {
      {kOffer, "a", 1, {1}, {}},
      {kOffer, "a", 2, {2}, {}},
      // Over the cap per address: waits.
      {kOffer, "a", 3, {}, {}},
      {kOffer, "b", 4, {4}, {}},
      // Three served: the last slot is kept for an address that holds none.
      {kOffer, "b", 5, {}, {}},
      {kOffer, "c", 6, {6}, {}},
      // The waiting room (3) is full; "a" may not wait beyond 2 anyway.
      {kOffer, "a", 7, {}, {}},
      {kOffer, "a", 8, {}, {8}},
      // A newcomer takes the place of the newest waiter of the address
      // that waits most, but only where that is fairer.
      {kOffer, "d", 9, {}, {7}},
      {kOffer, "d", 10, {}, {10}},
      // A freed slot goes to the waiter whose address holds the fewest.
      {kRelease, "c", 0, {}, {}},
      {kDrain, "", 0, {9}, {}},
      // One slot freed, but it is the one kept for newcomers.
      {kRelease, "a", 0, {}, {}},
      {kDrain, "", 0, {}, {}},
      // Between equals, the longer waiter goes first.
      {kRelease, "d", 0, {}, {}},
      {kDrain, "", 0, {3}, {}},
      // "b" waited past the limit.
      {kExpire, "", 11, {}, {5}},
  };
  for (const auto& step : kSteps) {
    Admission::Decision decision;
    switch (step.op) {
      case kOffer:
        decision = admission.Offer(step.address, true, step.fd,
                                   start + std::chrono::milliseconds(step.fd));
        break;
      case kRelease:
        admission.Release(step.address);
        break;
      case kDrain:
        decision = admission.Drain();
        break;
      case kExpire:
        decision = admission.Expire(start + std::chrono::seconds(step.fd));
        break;
    }
    EXPECT_THAT(decision.admit, ElementsAreArray(step.admit))
        << step.address << step.fd;
    EXPECT_THAT(decision.close, ElementsAreArray(step.close))
        << step.address << step.fd;
  }
  EXPECT_EQ(admission.active(), 3u);
  EXPECT_EQ(admission.waiting(), 0u);
  EXPECT_FALSE(admission.HasWaiters("a"));
}

}  // namespace
}  // namespace pollwick

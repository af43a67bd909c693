#include "collector/http/client_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace pollwick {
namespace {

using std::chrono::seconds;

// A client's count outlives the turn of a generation, while it counts.
TEST(ClientLimitsTest, ACountOutlivesTheTurnOfAGeneration) {
  const struct {
    int at;  // seconds
    const char* client;
    int wait;
  } kSteps[] = {
      {0, "10.0.0.2", 0},
      {50, "10.0.0.1", 0},  // in the first generation
      {61, "10.0.0.3", 0},  // the second starts
      {70, "10.0.0.1", 40},
      {110, "10.0.0.1", 0},  // its minute is over
      // A full generation turns early, and keeps who just came.
      {110, "10.0.0.4", 0},
      {110, "10.0.0.5", 0},
      {110, "10.0.0.6", 0},
      {110, "10.0.0.4", 60},
  };
  ClientLimits limits(1, 2);
  const ClientLimits::TimePoint start(std::chrono::hours(500000));
  for (const auto& step : kSteps) {
    EXPECT_EQ(limits.TakePost(step.client, start + seconds(step.at)),
              seconds(step.wait))
        << step.client << " at " << step.at;
  }
}

TEST(ClientLimitsTest, KeepsFewClientsHoweverManyAddressesAsk) {
  ClientLimits limits(1, 100);
  ClientLimits::TimePoint now(std::chrono::hours(500000));
  for (int i = 0; i < 3000; ++i) {
    const std::string address =
        "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    limits.TakePost(address, now);
    limits.CountWrongToken(address, now);
    ASSERT_LE(limits.clients(), 200u) << i;
  }
  // Two minutes on, only who came since is kept.
  for (const char* late : {"10.1.0.1", "10.1.0.2"}) {
    now += seconds(61);
    limits.TakePost(late, now);
  }
  EXPECT_EQ(limits.clients(), 2u);
}

}  // namespace
}  // namespace pollwick

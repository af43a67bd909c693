#include "collector/http/client_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace pollwick {
namespace {

// However many addresses ask, few clients are kept, and those who just came
// still count; two minutes on, only who came since is kept.
TEST(ClientLimitsTest, KeepsFewClientsHoweverManyAddressesAsk) {
  ClientLimits limits(1, 100);
  ClientLimits::TimePoint now(std::chrono::hours(500000));
  const auto address = [](int i) {
    return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
  };
  for (int i = 0; i < 3000; ++i) {
    limits.TakePost(address(i), now);
    limits.CountWrongToken(address(i), now);
    ASSERT_LE(limits.clients(), 200u) << i;
  }
  EXPECT_EQ(limits.TakePost(address(2899), now), std::chrono::seconds(60));
  for (const int late : {3000, 3001}) {
    now += std::chrono::seconds(61);
    limits.TakePost(address(late), now);
  }
  EXPECT_EQ(limits.clients(), 2u);
}

}  // namespace
}  // namespace pollwick

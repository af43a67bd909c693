#include "startup/home_page.h"

#include <gtest/gtest.h>

namespace pollwick {
namespace {

TEST(MaybeOpenHomePageTest, OpensAboutOnceInAHundredAndNeverTwice) {
  constexpr int kSecondsPerDay = 24 * 60 * 60;
  int opened = 0;
  for (int second = 0; second < kSecondsPerDay; ++second) {
    std::vector<QString> first, again;
    MaybeOpenHomePage(second, [&](const QString& a) { first.push_back(a); });
    MaybeOpenHomePage(second, [&](const QString& a) { again.push_back(a); });
    ASSERT_LE(first.size(), 1u) << "second " << second;
    // The time of day alone decides.
    ASSERT_EQ(first, again) << "second " << second;
    if (!first.empty()) {
      ASSERT_EQ(first[0], HomePageAddress());
      ++opened;
    }
  }
  // 864 expected; a fair one-in-a-hundred lands this close nearly always.
  EXPECT_GT(opened, 864 - 150);
  EXPECT_LT(opened, 864 + 150);
}

}  // namespace
}  // namespace pollwick

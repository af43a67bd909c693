// The in-memory index of the post log: what a full index forgets.
#include "collector/store/recent_posts.h"

#include <gtest/gtest.h>

namespace pollwick {
namespace {

TEST(RecentPostsTest, ForgetsTheOldestPostsBeyondItsCapacity) {
  RecentPosts posts(2);
  posts.Add(1, 10, 100);
  posts.Add(2, 11, 101);
  posts.Add(1, 12, 102);  // key 1 again: its newest row counts
  EXPECT_EQ(posts.Find(1), 12);
  posts.Add(3, 13, 103);  // row 11 goes; key 2 with it
  EXPECT_EQ(posts.Find(2), std::nullopt);
  EXPECT_EQ(posts.Find(1), 12);
  EXPECT_EQ(posts.FirstRowSince(0), 12);
  EXPECT_EQ(posts.FirstRowSince(104), 14);
}

}  // namespace
}  // namespace pollwick

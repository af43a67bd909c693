/*
 * Keeps a bounded, in-memory index from fingerprint hashes to each hash's newest log row. order_
 * holds the posts by ascending row, so the oldest is dropped first, and newest_ maps each key to
 * its latest row. Add must get rows in rising order. Dropping a post erases its key's entry only
 * while that entry still names that post.
 */
#include "collector/store/recent_posts.h"

#include <cassert>
#include <functional>
#include <string>

namespace pollwick {

std::uint64_t RecentPosts::Key(std::string_view fingerprint) {
  return std::hash<std::string_view>()(fingerprint);
}

std::optional<std::int64_t> RecentPosts::Find(std::uint64_t key) const {
  const auto found = newest_.find(key);
  if (found == newest_.end()) return std::nullopt;
  return found->second;
}

void RecentPosts::Add(std::uint64_t key, std::int64_t row, std::int64_t at) {
  assert(row > last_row_);
  if (order_.size() == capacity_) DropOldest();
  order_.push_back({row, key, at});
  newest_[key] = row;
  last_row_ = row;
}

std::int64_t RecentPosts::FirstRowSince(std::int64_t at) const {
  for (const Post& post : order_) {
    if (post.at >= at) return post.row;
  }
  // With no post at or after `at`, say last_row_ is 7, this gives 8, and ForgetBefore(8) then
  // empties the index.
  return last_row_ + 1;
}

void RecentPosts::ForgetBefore(std::int64_t row) {
  while (!order_.empty() && order_.front().row < row) DropOldest();
}

void RecentPosts::Clear() {
  order_.clear();
  newest_.clear();
  // Resetting to 0 lets the next Add take any row above 0.
  last_row_ = 0;
}

void RecentPosts::DropOldest() {
  const Post& oldest = order_.front();
  // A later post under the same key keeps its entry.
  const auto entry = newest_.find(oldest.key);
  if (entry != newest_.end() && entry->second == oldest.row) {
    newest_.erase(entry);
  }
  order_.pop_front();
}

}  // namespace pollwick

// The fingerprints of the last minutes' posts (response_store.h), found in
// memory, for a store whose table of them is a log appended in commit
// order.
//
// A table keyed by fingerprint puts each post's row on a random page, and
// SQLite writes every page a commit touches whole into its log: that one
// row cost as much as the rest of the post. Appended rows share their
// pages, so the table is a log, read by row number, and this index finds a
// fingerprint's newest row. The table keeps the posts across restarts and
// between processes; a writer reads the rows others appended, under the
// write lock, before it decides anything (CatchUp in sqlite_store.cpp).
//
// Keys are 64-bit hashes of the fingerprints, so a hit only names a row,
// which the store reads to compare the whole fingerprint and its time. The
// index holds at most `capacity` posts and forgets the oldest beyond that:
// under a flood it finds the repeats of the latest posts, a double click or
// a resent form, and no longer those of posts long before.
#ifndef POLLWICK_COLLECTOR_STORE_RECENT_POSTS_H_
#define POLLWICK_COLLECTOR_STORE_RECENT_POSTS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace pollwick {

class RecentPosts {
 public:
  // About 64 bytes a post: 16 MB at most.
  static constexpr std::size_t kCapacity = 250'000;

  explicit RecentPosts(std::size_t capacity = kCapacity)
      : capacity_(capacity) {}

  static std::uint64_t Key(std::string_view fingerprint);

  // The newest row remembered under `key`.
  std::optional<std::int64_t> Find(std::uint64_t key) const;

  // Remembers the post of log row `row`, received at `at`. Requires: `row`
  // above every row added before.
  void Add(std::uint64_t key, std::int64_t row, std::int64_t at);

  // The first row, in log order, of a post received at `at` or later; the
  // row after the last one when there is none. Rows before it may go.
  std::int64_t FirstRowSince(std::int64_t at) const;
  // Forgets the rows before `row`.
  void ForgetBefore(std::int64_t row);

  // The last row added; 0 when none was.
  std::int64_t last_row() const { return last_row_; }
  // Forgets everything, as after a transaction that rolled back.
  void Clear();

 private:
  struct Post {
    std::int64_t row;
    std::uint64_t key;
    std::int64_t at;
  };
  void DropOldest();

  std::size_t capacity_;
  std::deque<Post> order_;  // by row
  std::unordered_map<std::uint64_t, std::int64_t> newest_;
  std::int64_t last_row_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_RECENT_POSTS_H_

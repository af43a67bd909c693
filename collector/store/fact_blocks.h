// The facts of a page's responses, many responses to a row.
//
// A filtered count reads the facts of every response of a page, and
// handing out a row costs the database more than counting it: with a row
// per response, SQLite took about 280 ms and PostgreSQL about 920 ms to
// count half of 1,000,000 responses; PostgreSQL alone emitted the rows in
// about 300 ms where it scans them in 55. So facts come in blocks: each
// writer appends the facts of each commit to its open block of the page
// until the block holds kBlockBytes, then starts the next, so that a block
// holds about 50 responses however few each commit brings. A row of that
// size stays below the size at which PostgreSQL would move it out of line.
//
// In PostgreSQL a block is a row of its writer's slot (see
// response_store.h), written by that writer only, so no two writers meet
// on it; blocks of several writers overlap in seqs, and a list sorts what
// passes. In SQLite, whose writers take turns, a block is closed when
// another process's commit followed it, so blocks never overlap and, by
// first seq, list a page's responses in order. Deleting rewrites the
// blocks that held the deleted responses.
//
// An item of a block: the response's seq as 8 bytes, big-endian (the
// server writes it, as the seq is its to give), then its payload: a varint
// length, and that many bytes holding the varint received time (seconds
// since 1970) and the facts (response_facts.h). Items are in ascending seq
// order within a block.
#ifndef POLLWICK_COLLECTOR_STORE_FACT_BLOCKS_H_
#define POLLWICK_COLLECTOR_STORE_FACT_BLOCKS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "collector/store/response_facts.h"

namespace pollwick {

inline constexpr std::size_t kBlockBytes = 1500;

struct FactItem {
  std::int64_t seq;
  std::int64_t at;
  std::string_view facts;
};

// The payload of a response received at `at` with `facts`.
std::string FactPayload(std::int64_t at, std::string_view facts);

// The item of `seq` with `payload`, as the server makes it.
std::string FactItemBytes(std::int64_t seq, std::string_view payload);

// Reads a payload on its own (as the index of answers keeps it); false
// when it is broken.
bool ReadPayload(std::string_view payload, std::int64_t& at,
                 std::string_view& facts);

// Calls `each(const FactItem&, std::string_view item_bytes)` for each item
// of `block`; false when the block is broken (it stops there).
template <typename Each>
bool ForEachItem(std::string_view block, Each&& each);

// ---------------------------------------------------------------------------

template <typename Each>
bool ForEachItem(std::string_view block, Each&& each) {
  std::size_t at = 0;
  while (at < block.size()) {
    if (block.size() - at < 9) return false;
    std::uint64_t seq = 0;
    for (int i = 0; i < 8; ++i) {
      seq = seq << 8 | static_cast<unsigned char>(block[at + i]);
    }
    std::size_t next = at + 8;
    const std::uint64_t length = facts_internal::Varint(block, next);
    if (next == std::string_view::npos || length > block.size() - next) {
      return false;
    }
    std::string_view payload = block.substr(next, length);
    std::size_t in = 0;
    const std::uint64_t received = facts_internal::Varint(payload, in);
    if (in == std::string_view::npos) return false;
    each(FactItem{static_cast<std::int64_t>(seq),
                  static_cast<std::int64_t>(received), payload.substr(in)},
         block.substr(at, next + length - at));
    at = next + length;
  }
  return true;
}

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_FACT_BLOCKS_H_

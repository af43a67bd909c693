// PostgreSQL's facts, many responses to a row.
//
// A filtered count reads the facts of every response of a page. SQLite
// hands rows to its caller in-process at millions a second, so there each
// response has its facts row. PostgreSQL sends every row through its wire
// protocol, and at a million rows that costs more than the counting: it
// emitted 1,000,000 facts rows in about 300 ms where it scans them in 55.
// So its facts come in blocks: each writer appends the facts of each batch
// it commits to a block row of its own slot (see response_store.h) until
// the block holds kBlockBytes, then starts the next. A row of about 50
// responses stays below the size at which PostgreSQL would compress it or
// move it out of line, and a block is written by one writer only, so no
// two writers meet on it. Deleting rewrites the blocks that held the
// deleted responses.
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

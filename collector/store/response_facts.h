// A response's facts: what it added to its page's counters, kept beside it
// in a few bytes, so that a filtered count reads these instead of bodies
// and a deleted response takes back exactly what it added.
#ifndef POLLWICK_COLLECTOR_STORE_RESPONSE_FACTS_H_
#define POLLWICK_COLLECTOR_STORE_RESPONSE_FACTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

// One counter a response added to: the id its tally key has in the store's
// dictionary of keys, and how much (1 but for the count of other fields).
struct Fact {
  std::int64_t key;
  std::int64_t count;
  bool operator==(const Fact&) const = default;
};

// Facts as bytes: ascending keys, each a varint of (gap to the key before
// << 1 | count is not 1), then the count's varint when it is not 1. Ten
// facts take about a dozen bytes.
std::string EncodeFacts(std::vector<Fact> facts);

// Calls `each(Fact)` for each fact of `bytes`, in ascending key order.
// Bytes that end inside a varint end the facts.
template <typename Each>
void ForEachFact(std::string_view bytes, Each&& each);

std::vector<Fact> DecodeFacts(std::string_view bytes);

inline constexpr std::int64_t kQuarterHour = 15 * 60;

// "2026-01-01T12:00:00Z" as seconds since 1970, and back; nothing for text
// of another shape.
std::optional<std::int64_t> UnixSeconds(std::string_view iso_utc);
std::string IsoFromUnix(std::int64_t seconds);

// ---------------------------------------------------------------------------

namespace facts_internal {
// The varint at `bytes[at]`; `at` moves past it, or to npos when it ends
// early.
inline std::uint64_t Varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80u) == 0) return value;
  }
  at = std::string_view::npos;
  return 0;
}
inline void AppendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}
}  // namespace facts_internal

template <typename Each>
void ForEachFact(std::string_view bytes, Each&& each) {
  std::int64_t key = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint64_t head = facts_internal::Varint(bytes, at);
    if (at == std::string_view::npos) return;
    key += static_cast<std::int64_t>(head >> 1);
    std::int64_t count = 1;
    if (head & 1) {
      count = static_cast<std::int64_t>(facts_internal::Varint(bytes, at));
      if (at == std::string_view::npos) return;
    }
    each(Fact{key, count});
  }
}

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_RESPONSE_FACTS_H_

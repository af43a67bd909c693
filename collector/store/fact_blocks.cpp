/*
 * Builds and reads the byte forms of fact items. A payload is a varint length, then the varint
 * received time and the facts. An item puts the seq in front of the payload as 8 big-endian bytes.
 */
#include "collector/store/fact_blocks.h"

namespace pollwick {

std::string FactPayload(std::int64_t at, std::string_view facts) {
  std::string inner;
  facts_internal::AppendVarint(inner, static_cast<std::uint64_t>(at));
  inner += facts;
  std::string payload;
  facts_internal::AppendVarint(payload, inner.size());
  // The length covers only the inner bytes, which lets a reader check it against what follows.
  return payload + inner;
}

std::string FactItemBytes(std::int64_t seq, std::string_view payload) {
  std::string item(8, '\0');
  // The low byte goes last: seq 258 ends in bytes 01 02.
  for (int i = 7; i >= 0; --i, seq >>= 8) {
    item[i] = static_cast<char>(seq & 0xff);
  }
  return item.append(payload);
}

bool ReadPayload(std::string_view payload, std::int64_t& at,
                 std::string_view& facts) {
  std::size_t next = 0;
  const std::uint64_t length = facts_internal::Varint(payload, next);
  // The length must cover exactly the rest of the payload; extra or missing bytes mark it broken.
  if (next == std::string_view::npos || length != payload.size() - next) {
    return false;
  }
  const std::uint64_t received = facts_internal::Varint(payload, next);
  if (next == std::string_view::npos) return false;
  at = static_cast<std::int64_t>(received);
  facts = payload.substr(next);
  return true;
}

}  // namespace pollwick

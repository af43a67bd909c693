/*
 * Builds a response id from the time in milliseconds as 12 fixed-width lower-case hex digits,
 * followed by RandomHex(10).
 */
#include "collector/store/response_id.h"

#include <cstdint>

#include "collector/survey/access_token.h"

namespace pollwick {

std::string NewResponseId(std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch())
                      .count();
  constexpr char kHex[] = "0123456789abcdef";
  std::string id(12, '0');
  auto left = static_cast<std::uint64_t>(ms);
  // Filled from the right, four bits a digit. A time beyond 48 bits loses its high digits.
  // Example: ms 255 gives 0000000000ff.
  for (int digit = 11; digit >= 0; --digit, left >>= 4) {
    id[digit] = kHex[left & 15];
  }
  return id + RandomHex(10);
}

}  // namespace pollwick

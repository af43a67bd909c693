// The one reader of decimal numbers in text: the command line, headers,
// queries, stored values. It takes the whole text or nothing, so "12abc",
// " 12", "+12" and "" are no numbers, and a number beyond the type's range
// is none either.
#ifndef POLLWICK_GENERATOR_WHOLE_NUMBER_H_
#define POLLWICK_GENERATOR_WHOLE_NUMBER_H_

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace pollwick {

// The number that is all of `text`, if it lies from `low` to `high`. A
// minus sign counts only where `low` is below 0.
template <std::integral T>
std::optional<T> ParseNumber(std::string_view text, T low = T{0},
                             T high = std::numeric_limits<T>::max()) {
  if (text.empty() || (text.front() == '-' && std::cmp_greater_equal(low, 0))) {
    return std::nullopt;  // "-0" too
  }
  T number{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_WHOLE_NUMBER_H_

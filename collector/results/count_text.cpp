#include "collector/results/count_text.h"

namespace pollwick {

std::string CountText(std::int64_t count) {
  // The magnitude in an unsigned type: the most negative count has none
  // of its own.
  const bool negative = count < 0;
  const std::uint64_t magnitude = negative
                                      ? 0 - static_cast<std::uint64_t>(count)
                                      : static_cast<std::uint64_t>(count);
  const std::string digits = std::to_string(magnitude);
  std::string text = negative ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string PercentText(std::int64_t part, std::int64_t whole) {
  if (whole <= 0 || part <= 0) return "0%";
  if (part >= whole) return "100%";
  // In long double: part * 200 could overflow 64 bits.
  const auto percent = static_cast<std::int64_t>(
      (static_cast<long double>(part) * 200 + whole) / (2.0L * whole));
  if (percent == 0) return "<1%";
  if (percent == 100) return ">99%";
  return std::to_string(percent) + "%";
}

}  // namespace pollwick

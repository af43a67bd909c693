/*
 * Packs a response's facts into delta-coded varints and converts between ISO UTC timestamps and
 * unix seconds.
 */
#include "collector/store/response_facts.h"

#include <algorithm>
#include <chrono>

#include "collector/store/clock.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// The number of `digits` digits at `text[at]`.
std::optional<int> Digits(std::string_view text, std::size_t at, int digits) {
  return ParseNumber<int>(text.substr(at, static_cast<std::size_t>(digits)));
}

}  // namespace

std::string EncodeFacts(std::vector<Fact> facts) {
  // Sorting makes every gap non-negative; a repeated key gives a gap of 0.
  std::sort(facts.begin(), facts.end(),
            [](const Fact& a, const Fact& b) { return a.key < b.key; });
  std::string out;
  std::int64_t last = 0;
  for (const Fact& fact : facts) {
    // A count of 1 is the usual case, so it costs no bytes beyond a clear flag bit.
    const bool counted = fact.count != 1;
    facts_internal::AppendVarint(
        out,
        static_cast<std::uint64_t>(fact.key - last) << 1 | (counted ? 1 : 0));
    if (counted)
      facts_internal::AppendVarint(out, static_cast<std::uint64_t>(fact.count));
    last = fact.key;
  }
  return out;
}

std::optional<std::int64_t> UnixSeconds(std::string_view iso) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (iso.size() != 20 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' ||
      iso[13] != ':' || iso[16] != ':' || iso[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = Digits(iso, 0, 4), month = Digits(iso, 5, 2),
             day = Digits(iso, 8, 2), hour = Digits(iso, 11, 2),
             minute = Digits(iso, 14, 2), second = Digits(iso, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(*month),
                                         std::chrono::day(*day)};
  // Second 60 is let through for a leap second and counts as the next minute's first second.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // Days since 1970-01-01, negative for earlier dates; 2026-01-01 gives 20454.
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // Widened to 64 bits before multiplying. Example: 20454 * 86400 + 12 * 3600 = 1767268800 for
  // noon.
  return std::int64_t{days} * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string IsoFromUnix(std::int64_t seconds) {
  return IsoUtc(
      std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

}  // namespace pollwick

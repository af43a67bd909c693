/*
 * Gives the page stamp either from a SOURCE_DATE_EPOCH value, in UTC, or from the local clock, and
 * formats it as fixed-width fields.
 */
#include "generator/stamp.h"

#include <cstdio>

#include "generator/whole_number.h"

namespace pollwick {
namespace {

// std::tm counts months from 0 and years from 1900, so tm_mon 11 becomes month 12.
StampTime FromTm(const std::tm& tm) {
  return {tm.tm_hour,    tm.tm_min,  tm.tm_sec,
          tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900};
}

}  // namespace

std::string FormatStamp(const StampTime& t) {
  char text[48];
  const int length =
      std::snprintf(text, sizeof text, "%02d:%02d:%02d|%02d-%02d-%04d", t.hour,
                    t.minute, t.second, t.month, t.day, t.year);
  return std::string(text, length);
}

StampTime LocalStampTime(std::time_t instant) {
  // The conversion's result is not checked; the zeroed tm then yields 00:00:00, month 1 and year
  // 1900.
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &instant);
#else
  localtime_r(&instant, &tm);
#endif
  return FromTm(tm);
}

StampTime UtcStampTime(std::time_t instant) {
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &instant);
#else
  gmtime_r(&instant, &tm);
#endif
  return FromTm(tm);
}

std::optional<std::time_t> ParseSourceDateEpoch(std::string_view text) {
  // Four-digit years end in 9999; later instants cannot be stamped.
  constexpr long long kLastSecondOf9999 = 253402300799;
  // The upper bound keeps the year at four digits in FormatStamp.
  const auto seconds = ParseNumber<long long>(text, 0, kLastSecondOf9999);
  if (!seconds) return std::nullopt;
  return static_cast<std::time_t>(*seconds);
}

PageStamp StampNow(const char* source_date_epoch) {
  // Unset gives local time with epoch_ignored false; "abc" gives local time with it true; a valid
  // number gives UTC with it false.
  if (source_date_epoch != nullptr) {
    if (const auto instant = ParseSourceDateEpoch(source_date_epoch)) {
      return {UtcStampTime(*instant), false};
    }
  }
  return {LocalStampTime(std::time(nullptr)), source_date_epoch != nullptr};
}

}  // namespace pollwick

// The submit button's name: the time and date the page was written.
#ifndef POLLWICK_GENERATOR_STAMP_H_
#define POLLWICK_GENERATOR_STAMP_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace pollwick {

struct StampTime {
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 60
  int month;   // 1 to 12
  int day;     // 1 to 31
  int year;
};

// "hh:mm:ss|MM-DD-YYYY".
std::string FormatStamp(const StampTime& time);

// The instant in the local time zone, or in UTC.
StampTime LocalStampTime(std::time_t instant);
StampTime UtcStampTime(std::time_t instant);

// The instant named by SOURCE_DATE_EPOCH: a non-negative whole number of
// seconds. Nothing for any other text.
std::optional<std::time_t> ParseSourceDateEpoch(std::string_view text);

inline constexpr std::string_view kIgnoredSourceDateEpoch =
    "SOURCE_DATE_EPOCH is not a number of seconds; the local clock stamps "
    "the page";

// The time that stamps a page now: the instant SOURCE_DATE_EPOCH names, in
// UTC, when `source_date_epoch` (null when unset) holds one; otherwise the
// local time. `epoch_ignored` tells that a value was set but not used.
struct PageStamp {
  StampTime time;
  bool epoch_ignored;
};
PageStamp StampNow(const char* source_date_epoch);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_STAMP_H_

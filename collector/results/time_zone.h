// The time zone the results show times in and read dates in: the server's
// own unless `--time-zone NAME` names another (cctz, from the system's
// zoneinfo). Stored times stay UTC; only what people read is local.
#ifndef POLLWICK_COLLECTOR_RESULTS_TIME_ZONE_H_
#define POLLWICK_COLLECTOR_RESULTS_TIME_ZONE_H_

#include <cctz/time_zone.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "collector/survey/page_settings.h"

namespace pollwick {

class ResultsTimeZone {
 public:
  // The server's zone: $TZ, else /etc/localtime, else UTC.
  static ResultsTimeZone Local();
  static ResultsTimeZone Utc();
  // An IANA name such as "Europe/Berlin"; nothing when the system does not
  // know it.
  static std::optional<ResultsTimeZone> Named(const std::string& name);

  // "8 Dec 2026, 01:19 +00:00": the minute and the zone's offset then.
  std::string ShowTime(std::int64_t unix_seconds) const;
  // The same for a stored "2026-12-08T01:19:38Z"; a text that is no such
  // time comes back as it is, so that nothing shown is lost.
  std::string ShowTime(std::string_view iso_utc) const;

  // The first instant of local day "YYYY-MM-DD" as stored times are
  // written ("2026-12-07T23:00:00Z" in Berlin); nothing when `date` is
  // not a real day. For a day that begins in a gap, the first instant
  // that exists.
  std::optional<std::string> DayStartUtc(std::string_view date) const;
  // The same for the day after `date`: an inclusive end as an open bound.
  std::optional<std::string> DayAfterUtc(std::string_view date) const;
  // Unix seconds of the first instant of local minute `minute` (a minute
  // that a change of the clocks skipped begins with the change).
  std::int64_t MinuteStart(const LocalMinute& minute) const;

  // The start, in unix seconds, of the local day or hour that holds
  // `unix_seconds`, and the start of the next one.
  std::int64_t DayStart(std::int64_t unix_seconds) const;
  std::int64_t NextDay(std::int64_t day_start) const;
  std::int64_t HourStart(std::int64_t unix_seconds) const;
  // "8 Dec 2026" and "8 Dec 2026, 01:00".
  std::string ShowDay(std::int64_t unix_seconds) const;
  std::string ShowHour(std::int64_t unix_seconds) const;

  // Unix seconds of a stored "2026-12-08T01:19:38Z"; nothing for another
  // text.
  static std::optional<std::int64_t> ReadIsoUtc(std::string_view iso_utc);

 private:
  explicit ResultsTimeZone(cctz::time_zone zone) : zone_(zone) {}
  std::optional<std::int64_t> LocalDayStart(std::string_view date,
                                            int days_later) const;

  cctz::time_zone zone_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_TIME_ZONE_H_

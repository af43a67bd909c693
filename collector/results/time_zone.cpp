/*
 * Wraps one cctz zone to turn UTC instants into local text and local dates back into UTC instants.
 * Instants go local through zone_.lookup, which has one answer for each instant; local times go to
 * instants through FirstInstant, which settles gaps and repeats by taking the earliest instant
 * that exists. Date texts are checked field by field before cctz sees them, so only the exact
 * stored shapes are read. The day and hour starts serve to group counts, and the Show methods to
 * label them.
 */
#include "collector/results/time_zone.h"

#include <cctz/civil_time.h>

#include <chrono>

#include "generator/whole_number.h"

namespace pollwick {
namespace {

using Seconds = cctz::time_point<cctz::seconds>;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Unix seconds and cctz's seconds time point share the epoch, so this and ToUnix only change the
// type.
Seconds FromUnix(std::int64_t unix_seconds) {
  return Seconds(cctz::seconds(unix_seconds));
}

std::int64_t ToUnix(Seconds time) { return time.time_since_epoch().count(); }

// The first instant of a civil time that a gap may have skipped.
Seconds FirstInstant(const cctz::time_zone& zone,
                     const cctz::civil_second& cs) {
  // For a SKIPPED time, trans is the instant the clocks moved, e.g. Berlin's skipped 02:30 gives
  // the 03:00 CEST instant; for a REPEATED time, pre is the earlier of the two, and for a UNIQUE
  // one it is the only instant.
  const cctz::time_zone::civil_lookup found = zone.lookup(cs);
  return found.kind == cctz::time_zone::civil_lookup::SKIPPED ? found.trans
                                                              : found.pre;
}

std::string DayText(const cctz::civil_second& cs) {
  // The day has no leading zero and the month its short English name, e.g. "8 Dec 2026"; month()
  // runs 1 to 12, so month - 1 indexes kMonths.
  return std::to_string(cs.day()) + " " + kMonths[cs.month() - 1] + " " +
         std::to_string(cs.year());
}

// 0 to 99 as two digits.
std::string TwoDigits(int number) {
  // The % 10 keeps each digit in range, so 123 comes out as "23".
  return {static_cast<char>('0' + number / 10 % 10),
          static_cast<char>('0' + number % 10)};
}

// "+05:45", "-03:00", "+00:00".
std::string OffsetText(int offset_seconds) {
  const char sign = offset_seconds < 0 ? '-' : '+';
  // Leftover seconds are dropped by the division: 20700 gives 345 minutes, "+05:45"; -10800 gives
  // 180, "-03:00".
  const int minutes =
      (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  return sign + TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

}  // namespace

ResultsTimeZone ResultsTimeZone::Local() {
  return ResultsTimeZone(cctz::local_time_zone());
}

ResultsTimeZone ResultsTimeZone::Utc() {
  return ResultsTimeZone(cctz::utc_time_zone());
}

std::optional<ResultsTimeZone> ResultsTimeZone::Named(const std::string& name) {
  cctz::time_zone zone;
  // An empty name gives nothing without asking cctz.
  if (name.empty() || !cctz::load_time_zone(name, &zone)) return std::nullopt;
  return ResultsTimeZone(zone);
}

std::string ResultsTimeZone::ShowTime(std::int64_t unix_seconds) const {
  // Looking up an instant has one answer even in a repeated hour, with the offset in force then.
  const auto found = zone_.lookup(FromUnix(unix_seconds));
  return DayText(found.cs) + ", " + TwoDigits(found.cs.hour()) + ":" +
         TwoDigits(found.cs.minute()) + " " + OffsetText(found.offset);
}

std::string ResultsTimeZone::ShowTime(std::string_view iso_utc) const {
  const auto seconds = ReadIsoUtc(iso_utc);
  // A text ReadIsoUtc refuses is returned unchanged.
  return seconds ? ShowTime(*seconds) : std::string(iso_utc);
}

std::optional<std::int64_t> ResultsTimeZone::ReadIsoUtc(
    std::string_view iso_utc) {
  // Exactly the shape IsoUtc writes: cctz alone would take more.
  if (iso_utc.size() != 20 || iso_utc[4] != '-' || iso_utc[7] != '-' ||
      iso_utc[10] != 'T' || iso_utc[13] != ':' || iso_utc[16] != ':' ||
      iso_utc[19] != 'Z') {
    return std::nullopt;
  }
  // Each number field must parse: the year at 0 is four characters long, the rest two.
  for (const std::size_t at : {0, 5, 8, 11, 14, 17}) {
    if (!ParseNumber<int>(iso_utc.substr(at, at == 0 ? 4 : 2))) {
      return std::nullopt;
    }
  }
  Seconds time;
  if (!cctz::parse("%Y-%m-%dT%H:%M:%SZ", std::string(iso_utc),
                   cctz::utc_time_zone(), &time)) {
    return std::nullopt;
  }
  return ToUnix(time);
}

std::optional<std::int64_t> ResultsTimeZone::LocalDayStart(
    std::string_view date, int days_later) const {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    return std::nullopt;
  }
  const auto year = ParseNumber<int>(date.substr(0, 4));
  const auto month = ParseNumber<int>(date.substr(5, 2));
  const auto day = ParseNumber<int>(date.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  // civil_day also takes month 13 or day 0: 2026-13-01 becomes 2027-01-01, whose month 1 differs
  // from 13, so the date is refused.
  const cctz::civil_day civil(*year, *month, *day);
  // civil_day normalises 31 Feb into March: such a date is none.
  if (civil.month() != *month || civil.day() != *day) return std::nullopt;
  // days_later is added to the civil day before the lookup, so the next day starts at local
  // midnight even when the day between is 23 or 25 hours long.
  return ToUnix(FirstInstant(zone_, cctz::civil_second(civil + days_later)));
}

std::int64_t ResultsTimeZone::MinuteStart(const LocalMinute& minute) const {
  return ToUnix(FirstInstant(
      zone_, cctz::civil_second(minute.year, minute.month, minute.day,
                                minute.hour, minute.minute, 0)));
}

std::optional<std::string> ResultsTimeZone::DayStartUtc(
    std::string_view date) const {
  const auto start = LocalDayStart(date, 0);
  if (!start) return std::nullopt;
  return cctz::format("%Y-%m-%dT%H:%M:%SZ", FromUnix(*start),
                      cctz::utc_time_zone());
}

std::optional<std::string> ResultsTimeZone::DayAfterUtc(
    std::string_view date) const {
  const auto start = LocalDayStart(date, 1);
  if (!start) return std::nullopt;
  return cctz::format("%Y-%m-%dT%H:%M:%SZ", FromUnix(*start),
                      cctz::utc_time_zone());
}

std::int64_t ResultsTimeZone::DayStart(std::int64_t unix_seconds) const {
  // The civil second is cut to its day and that day's first instant looked up; NextDay does the
  // same with the day after.
  const cctz::civil_day day(zone_.lookup(FromUnix(unix_seconds)).cs);
  return ToUnix(FirstInstant(zone_, cctz::civil_second(day)));
}

std::int64_t ResultsTimeZone::NextDay(std::int64_t day_start) const {
  const cctz::civil_day day(zone_.lookup(FromUnix(day_start)).cs);
  return ToUnix(FirstInstant(zone_, cctz::civil_second(day + 1)));
}

std::int64_t ResultsTimeZone::HourStart(std::int64_t unix_seconds) const {
  // From the instant back, not from the civil hour: in the hour a clock
  // turned back, the civil hour names two instants.
  const cctz::civil_second cs = zone_.lookup(FromUnix(unix_seconds)).cs;
  // E.g. at local 01:19:38 it returns the instant 1178 seconds earlier.
  return unix_seconds - cs.minute() * 60 - cs.second();
}

std::string ResultsTimeZone::ShowDay(std::int64_t unix_seconds) const {
  return DayText(zone_.lookup(FromUnix(unix_seconds)).cs);
}

std::string ResultsTimeZone::ShowHour(std::int64_t unix_seconds) const {
  const cctz::civil_second cs = zone_.lookup(FromUnix(unix_seconds)).cs;
  // The hour is the civil one, so the two buckets of a repeated hour show the same label.
  return DayText(cs) + ", " + TwoDigits(cs.hour()) + ":00";
}

}  // namespace pollwick

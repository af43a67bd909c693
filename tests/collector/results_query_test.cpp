// Times, counts and the results' query, each against a table of what a
// reader of the results sees.
#include "collector/results/results_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "collector/results/count_text.h"
#include "collector/results/time_zone.h"

namespace pollwick {
namespace {

// Turns a zone name into a zone and records a test failure naming it when the name is unknown. The
// case then goes on in UTC, so one bad name does not stop the others from running.
ResultsTimeZone Zone(const std::string& name) {
  const auto zone = ResultsTimeZone::Named(name);
  EXPECT_TRUE(zone) << name;
  return zone.value_or(ResultsTimeZone::Utc());
}

TEST(CountTextTest, GroupsDigitsAndRoundsShares) {
  // The magnitude of this count is 2^63, one more than an int64 can hold. The text below checks
  // that the lowest count still gets its sign and all nineteen digits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::pair<std::int64_t, const char*> kCounts[] = {
      {0, "0"},          {999, "999"},
      {1000, "1,000"},   {1076730, "1,076,730"},
      {-1234, "-1,234"}, {kMin, "-9,223,372,036,854,775,808"}};
  // Commas go in every three digits counted from the right, and a minus sign stays ahead of the
  // first group.
  for (const auto& [count, text] : kCounts) EXPECT_EQ(CountText(count), text);

  struct Share {
    std::int64_t part, whole;
    const char* text;
  };
  // Shares round to the nearest whole percent. Only a true zero or a true whole reads "0%" or
  // "100%". So 1 of 200 (0.5%) rounds up to "1%". But 1 of 201 (0.497%) would round to 0, so it
  // reads "<1%". Likewise 199 of 200 (99.5%) reads ">99%". A whole of 0 reads "0%", and kMin / -2
  // is 2^62, where 100 times the part would not fit in an int64.
  const Share kShares[] = {{2, 4, "50%"},   {1, 3, "33%"},
                           {2, 3, "67%"},   {1, 200, "1%"},
                           {1, 201, "<1%"}, {199, 200, ">99%"},
                           {0, 5, "0%"},    {5, 5, "100%"},
                           {3, 0, "0%"},    {kMin / -2, kMin / -2, "100%"}};
  for (const Share& share : kShares) {
    EXPECT_EQ(PercentText(share.part, share.whole), share.text)
        << share.part << " of " << share.whole;
  }
}

TEST(TimeZoneTest, ShowsLocalTimesWithTheirOffset) {
  struct Case {
    const char* zone;
    const char* stored;
    const char* shown;
  };
  // Each shown time is the stored UTC time plus the zone's offset on that date, with the seconds
  // dropped. For example, Kathmandu's 01:19 + 05:45 gives 07:04. Berlin's summer offset carries
  // 23:30 into 2 July, and St John's -03:30 carries 02:00 back into the previous year.
  const Case kCases[] = {
      {"UTC", "2026-12-08T01:19:38Z", "8 Dec 2026, 01:19 +00:00"},
      {"Europe/Berlin", "2026-12-08T01:19:38Z", "8 Dec 2026, 02:19 +01:00"},
      {"Europe/Berlin", "2026-07-01T23:30:00Z", "2 Jul 2026, 01:30 +02:00"},
      {"America/St_Johns", "2026-01-01T02:00:00Z", "31 Dec 2025, 22:30 -03:30"},
      {"Asia/Kathmandu", "2026-12-08T01:19:38Z", "8 Dec 2026, 07:04 +05:45"},
      // Not a stored time: shown as it is, not lost or made up.
      {"UTC", "2026-13-01T00:00:00Z", "2026-13-01T00:00:00Z"},
      {"UTC", "2026-12-08 01:19:38", "2026-12-08 01:19:38"},
      {"UTC", "+026-12-08T01:19:38Z", "+026-12-08T01:19:38Z"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Zone(c.zone).ShowTime(std::string_view(c.stored)), c.shown)
        << c.zone << " " << c.stored;
  }
  // An unknown name and an empty name both give no zone, and no fallback zone is made up for them.
  EXPECT_FALSE(ResultsTimeZone::Named("Mars/Olympus_Mons"));
  EXPECT_FALSE(ResultsTimeZone::Named(""));
}

TEST(TimeZoneTest, ReadsLocalDaysAsUtcBounds) {
  struct Case {
    const char* zone;
    const char* day;
    const char* start;  // "" when the day is none
    const char* after;
  };
  // Each start is local midnight read as UTC, and each after is the next local midnight. In Berlin
  // in December, that makes 2026-12-08 start at 23:00Z on the 7th. A day that does not exist (29
  // Feb 2026) or is not written exactly as YYYY-MM-DD gives no bounds at all.
  const Case kCases[] = {
      {"UTC", "2026-12-08", "2026-12-08T00:00:00Z", "2026-12-09T00:00:00Z"},
      {"Europe/Berlin", "2026-12-08", "2026-12-07T23:00:00Z",
       "2026-12-08T23:00:00Z"},
      // 23 hours: the clocks go forward.
      {"Europe/Berlin", "2026-03-29", "2026-03-28T23:00:00Z",
       "2026-03-29T22:00:00Z"},
      // Midnight was skipped: the day starts at 01:00.
      {"America/Sao_Paulo", "2018-11-04", "2018-11-04T03:00:00Z",
       "2018-11-05T02:00:00Z"},
      {"UTC", "2028-02-29", "2028-02-29T00:00:00Z", "2028-03-01T00:00:00Z"},
      {"UTC", "2026-02-29", "", ""},
      {"UTC", "2026-12-8", "", ""},
      {"UTC", "2026-12-08T", "", ""},
      {"UTC", "2026/12/08", "", ""},
      {"UTC", "+026-12-08", "", ""},
  };
  for (const Case& c : kCases) {
    const ResultsTimeZone zone = Zone(c.zone);
    // value_or("") turns a refused day into the empty text that the table uses for none.
    EXPECT_EQ(zone.DayStartUtc(c.day).value_or(""), c.start) << c.day;
    EXPECT_EQ(zone.DayAfterUtc(c.day).value_or(""), c.after) << c.day;
  }
}

TEST(TimeZoneTest, CutsTimeIntoLocalDaysAndHours) {
  // 8 Dec 2026, 07:04:38 in Kathmandu.
  const std::int64_t kInstant = 1796692778;
  const ResultsTimeZone kathmandu = Zone("Asia/Kathmandu");
  // Hours are cut on the local clock. The local time 07:04:38 is 01:19:38Z, so its hour starts at
  // 01:15:00Z and not at 01:00:00Z.
  EXPECT_EQ(kathmandu.ShowHour(kathmandu.HourStart(kInstant)),
            "8 Dec 2026, 07:00");
  // That gives 278 seconds into the local hour. Cutting on UTC hours would have given 19 minutes
  // 38 seconds.
  EXPECT_EQ(kInstant - kathmandu.HourStart(kInstant), 4 * 60 + 38);
  const std::int64_t day = kathmandu.DayStart(kInstant);
  EXPECT_EQ(kathmandu.ShowTime(day), "8 Dec 2026, 00:00 +05:45");
  EXPECT_EQ(kathmandu.ShowDay(kathmandu.NextDay(day)), "9 Dec 2026");
  // The day the clocks go back has 25 hours.
  const ResultsTimeZone berlin = Zone("Europe/Berlin");
  const std::int64_t autumn =
      ResultsTimeZone::ReadIsoUtc("2026-10-25T12:00:00Z").value();
  // 2026-10-25 is the last Sunday of October, so Berlin's local day runs from 22:00Z to 23:00Z the
  // next day, which is 90000 seconds.
  EXPECT_EQ(berlin.NextDay(berlin.DayStart(autumn)) - berlin.DayStart(autumn),
            25 * 3600);
}

TEST(ResultsQueryTest, ReadsWhatTheAddressAsksForAndWritesItBack) {
  // The token and utm fields are not part of the query and are dropped. Values lose their outer
  // spaces, so " a)" becomes "a)". The fourth where repeats 2:a), so only three pairs are kept.
  const ResultsQuery query = ReadResultsQuery(
      "token=x&where=2:+a%29&where=3%29+a%29:on&where=2:b)&where=2:a)"
      "&from=2026-12-01&to=2026-12-08&by=2&q=+fast+&values=codes"
      "&list=4&before=120&utm=y");
  // The pairs keep the order they first appeared in.
  const std::vector<std::pair<std::string, std::string>> kWhere = {
      {"2", "a)"}, {"3) a)", "on"}, {"2", "b)"}};
  EXPECT_EQ(query.where, kWhere);
  EXPECT_EQ(query.by, "2");
  EXPECT_EQ(query.search, "fast");
  EXPECT_TRUE(query.codes);
  EXPECT_EQ(query.list, "4");
  EXPECT_EQ(query.before, 120);
  EXPECT_FALSE(query.after);
  // Text always writes fields in the same order: where, from, to, by, q, values, list, before. It
  // percent-encodes ')' as %29 and a space as %20.
  EXPECT_EQ(query.Text(),
            "?where=2:a%29&where=3%29%20a%29:on&where=2:b%29&from=2026-12-01"
            "&to=2026-12-08&by=2&q=fast&values=codes&list=4&before=120");
  // substr(1) drops the leading '?'. Reading the written text again gives the same query back.
  EXPECT_EQ(ReadResultsQuery(query.Text().substr(1)).Text(), query.Text());

  // Repeated wheres for one question become one set of accepted answers. The dates become UTC
  // bounds in the given zone, with the to day counted in full: 8 Dec in Berlin ends at 23:00Z.
  const ResponseFilter filter = query.Filter(Zone("Europe/Berlin"));
  EXPECT_EQ(filter.where.at("2"), (std::set<std::string>{"a)", "b)"}));
  EXPECT_EQ(filter.where.at("3) a)"), std::set<std::string>{"on"});
  EXPECT_EQ(filter.from_utc, "2026-11-30T23:00:00Z");
  EXPECT_EQ(filter.to_utc, "2026-12-08T23:00:00Z");
  EXPECT_EQ(filter.search, "fast");

  // One step either way starts the listing again; downloads carry only
  // what chooses the responses.
  EXPECT_EQ(query.Removing("2", " b)").Text(),
            "?where=2:a%29&where=3%29%20a%29:on&from=2026-12-01"
            "&to=2026-12-08&by=2&q=fast&values=codes");
  // Adding a pair the query already holds leaves it at three pairs.
  EXPECT_EQ(query.Adding("2", "b)").where.size(), 3u);
  EXPECT_EQ(query.Adding("4", "x").where.back(),
            (std::pair<std::string, std::string>{"4", "x"}));
  // FilterOnly keeps where, from and to, and drops by, q, values, list and before.
  EXPECT_EQ(query.FilterOnly().Text(),
            "?where=2:a%29&where=3%29%20a%29:on&where=2:b%29"
            "&from=2026-12-01&to=2026-12-08");
  // An empty query writes as nothing at all, not even the '?'.
  EXPECT_EQ(ReadResultsQuery("").Text(), "");
  // A form's empty fields ask for nothing.
  EXPECT_EQ(ReadResultsQuery("token=x&q=+&from=&to=&by=&before=").Text(), "");
}

TEST(ResultsQueryTest, RefusesWhatItCannotFollow) {
  // Each text breaks one rule. A where needs a colon and a question. Dates must exist. before must
  // be a whole number of digits that fits in an int64. before and after cannot both be set.
  for (const char* text : {"where=2", "where=:a", "from=2026-02-30",
                           "to=yesterday", "before=-1", "before=12x",
                           "after=99999999999999999999", "before=1&after=2"}) {
    EXPECT_THROW(ReadResultsQuery(text), BadResultsQuery) << text;
  }
}

}  // namespace
}  // namespace pollwick

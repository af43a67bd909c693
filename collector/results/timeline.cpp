/*
 * Groups response counts kept per UTC quarter hour into local hour or day buckets and draws them
 * as an SVG bar chart with a baseline and a caption. CountTimeline picks hourly or daily from the
 * span of the data and asks the zone for bucket starts; AppendTimeline scales bars to the largest
 * bucket and labels them with the zone's ShowHour or ShowDay.
 */
#include "collector/results/timeline.h"

#include <algorithm>
#include <cstdio>

#include "collector/results/count_text.h"
#include "collector/results/web_text.h"

namespace pollwick {
namespace {

// The drawing area, in viewBox units; the page scales it.
constexpr int kWidth = 600;
constexpr int kHeight = 120;
// Spans shorter than this, three days in seconds, are shown per hour.
constexpr std::int64_t kHourlyWithin = 3 * 24 * 3600;

std::string Decimal(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", number);
  return text;
}

}  // namespace

Timeline CountTimeline(const std::map<std::int64_t, std::int64_t>& quarters,
                       const ResultsTimeZone& zone) {
  Timeline timeline;
  // No quarters give no buckets, and AppendTimeline then writes nothing.
  if (quarters.empty()) return timeline;
  const std::int64_t first = quarters.begin()->first;
  const std::int64_t last = quarters.rbegin()->first;
  // The span is between quarter starts: first and last quarters 71 hours 45 minutes apart give
  // hourly buckets, 72 hours apart daily ones.
  timeline.hourly = last - first < kHourlyWithin;
  const auto next = [&](std::int64_t start) {
    return timeline.hourly ? start + 3600 : zone.NextDay(start);
  };
  auto quarter = quarters.begin();
  // The first bucket starts at or before the first quarter and the loop runs while a bucket starts
  // at or before the last, so every quarter lands in a bucket. The map is ordered, so one iterator
  // walks the quarters once across all buckets, and a bucket with none gets 0.
  for (std::int64_t start = timeline.hourly ? zone.HourStart(first)
                                            : zone.DayStart(first);
       start <= last; start = next(start)) {
    const std::int64_t end = next(start);
    std::int64_t count = 0;
    for (; quarter != quarters.end() && quarter->first < end; ++quarter) {
      count += quarter->second;
    }
    timeline.buckets.emplace_back(start, count);
  }
  return timeline;
}

void AppendTimeline(std::string& out, const Timeline& timeline,
                    const ResultsTimeZone& zone) {
  const auto& buckets = timeline.buckets;
  if (buckets.empty()) return;
  const std::string unit = timeline.hourly ? "hour" : "day";
  const auto name = [&](std::int64_t start) {
    return timeline.hourly ? zone.ShowHour(start) : zone.ShowDay(start);
  };
  // peak starts at 1 so heights never divide by zero; a bar's height is count × 120 / peak.
  std::int64_t peak = 1;
  for (const auto& bucket : buckets) peak = std::max(peak, bucket.second);

  // The viewBox is one unit taller than the bars so the baseline at y 120 is not cut off.
  out += "<section class=\"timeline\"><h2>Responses per " + unit +
         "</h2>\n<svg viewBox=\"0 0 " + std::to_string(kWidth) + " " +
         std::to_string(kHeight + 1) +
         "\" role=\"img\" aria-label=\"Responses per " + unit + "\">";
  // E.g. 3 buckets: slot 200, width min(160, 40) = 40, first bar at x 80; 100 buckets: slot 6,
  // width 4.8.
  const double slot = static_cast<double>(kWidth) / buckets.size();
  // A few buckets get bars of a bar's width, not the whole chart.
  const double width = std::min(slot * 0.8, kWidth / 15.0);
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const auto [start, count] = buckets[i];
    const double height = static_cast<double>(count) * kHeight / peak;
    out += "<rect class=\"bar\" data-count=\"" + std::to_string(count) +
           "\" x=\"" + Decimal(i * slot + (slot - width) / 2) + "\" y=\"" +
           Decimal(kHeight - height) + "\" width=\"" + Decimal(width) +
           "\" height=\"" + Decimal(height) + "\" fill=\"#2f6db5\"><title>";
    AppendHtml(out, name(start));
    out += ": " + CountText(count) + "</title></rect>";
  }
  out += "<line x1=\"0\" x2=\"" + std::to_string(kWidth) + "\" y1=\"" +
         std::to_string(kHeight) + "\" y2=\"" + std::to_string(kHeight) +
         "\" stroke=\"#888\" stroke-width=\"1\"></line></svg>\n";
  out += "<p class=\"axis muted\"><span>";
  AppendHtml(out, name(buckets.front().first));
  out +=
      "</span><span>most in one " + unit + ": " + CountText(peak) + "</span>";
  // A single bucket is named once, at the left.
  if (buckets.size() > 1) {
    out += "<span>";
    AppendHtml(out, name(buckets.back().first));
    out += "</span>";
  }
  out += "</p></section>\n";
}

}  // namespace pollwick

// The results' timeline: responses per local hour when all came within
// three days, else per local day, drawn as SVG bars that scale to the
// window.
#ifndef POLLWICK_COLLECTOR_RESULTS_TIMELINE_H_
#define POLLWICK_COLLECTOR_RESULTS_TIMELINE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "collector/results/time_zone.h"

namespace pollwick {

struct Timeline {
  bool hourly = false;
  // (start of the hour or day in unix seconds, responses), from the first
  // response's to the last's, empty ones too.
  std::vector<std::pair<std::int64_t, std::int64_t>> buckets;
};

// From responses per UTC quarter hour (unix seconds of its start).
Timeline CountTimeline(const std::map<std::int64_t, std::int64_t>& quarters,
                       const ResultsTimeZone& zone);

// Nothing for a timeline without buckets.
void AppendTimeline(std::string& out, const Timeline& timeline,
                    const ResultsTimeZone& zone);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_TIMELINE_H_

// `/results`: every survey with its responses, and whether its page is
// still in the folder.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_INDEX_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_INDEX_H_

#include <string>
#include <vector>

#include "collector/results/time_zone.h"
#include "collector/store/response_store.h"

namespace pollwick {

struct IndexRow {
  PageSummary summary;
  // Its file is gone; its results read the copy kept with the responses.
  bool removed = false;
};

std::string ResultsIndexHtml(const std::vector<IndexRow>& rows,
                             const ResultsTimeZone& zone);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_INDEX_H_

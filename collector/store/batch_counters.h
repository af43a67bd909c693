// What one batch of responses adds to the counter rows, summed per row, so
// that a batch writes each row once however many of its responses count
// there.
#ifndef POLLWICK_COLLECTOR_STORE_BATCH_COUNTERS_H_
#define POLLWICK_COLLECTOR_STORE_BATCH_COUNTERS_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "collector/store/response_store.h"

namespace pollwick {

struct PageChange {
  std::int64_t responses = 0;
  std::string first_at, last_at;
};

struct BatchCounters {
  // Adds what `response` counts: its tallies and one response of its page.
  void Add(const NewResponse& response);

  // By (page, key) and by page: maps, so rows are written in one order.
  std::map<std::pair<std::string, TallyKey>, std::int64_t> tallies;
  std::map<std::string, PageChange> pages;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_BATCH_COUNTERS_H_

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

struct BatchCounters {
  // Adds what `response` counts: its tallies, one response of its page and
  // one of its quarter hour. `sign` -1 takes a deleted response away.
  void Add(const NewResponse& response, int sign = 1);

  // By (page, key), by page and by (page, quarter hour): maps, so rows are
  // written in one order.
  std::map<std::pair<std::string, TallyKey>, std::int64_t> tallies;
  std::map<std::string, std::int64_t> pages;  // responses
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> quarters;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_BATCH_COUNTERS_H_

/*
 * Folds one response into the batch's per-row sums, with sign 1 to add and -1 to take away.
 */
#include "collector/store/batch_counters.h"

#include "collector/store/response_facts.h"

namespace pollwick {

void BatchCounters::Add(const NewResponse& response, int sign) {
  for (const auto& [key, count] : response.tallies) {
    tallies[{response.page, key}] += sign * count;
  }
  const std::optional<std::int64_t> at = UnixSeconds(response.received_at);
  if (!at) throw StoreError("not a time: " + response.received_at);
  // received_at is rounded down to its quarter hour's start, the key the quarter counters use.
  quarters[{response.page, *at - *at % kQuarterHour}] += sign;
  pages[response.page] += sign;
}

}  // namespace pollwick

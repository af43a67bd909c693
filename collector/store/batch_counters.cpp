#include "collector/store/batch_counters.h"

#include <algorithm>

namespace pollwick {

void BatchCounters::Add(const NewResponse& response) {
  for (const auto& [key, count] : response.tallies) {
    tallies[{response.page, key}] += count;
  }
  PageChange& page = pages[response.page];
  if (page.responses++ == 0 || response.received_at < page.first_at) {
    page.first_at = response.received_at;
  }
  page.last_at = std::max(page.last_at, response.received_at);
}

}  // namespace pollwick

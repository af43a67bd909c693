// One page's results as the JSON download gives them: the page's
// structure read from the served page, with the counters from the store.
#ifndef POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_
#define POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

struct PageResults {
  std::string page;  // the file name
  PageStructure structure;
  PageSummary summary;
  std::map<TallyKey, std::int64_t> tallies;

  std::int64_t Count(const TallyKey& key) const;
  // How many responses chose `choice`.
  std::int64_t ChoiceCount(const PageChoice& choice) const;
};

// The address of a page's results, `suffix` replacing its ".htm"/".html".
std::string ResultsAddress(std::string_view page, std::string_view suffix);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

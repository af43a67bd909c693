// One page's results as the results pages show them: the page's structure
// read from the served page, with the counters from the store.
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

// The listings below the counts: the latest text answers of each text field
// and the latest names and e-mail addresses, or, when `field` is set, one
// longer listing of that field further back.
struct ResultsListings {
  static constexpr int kPerPage = 50;
  std::string field;  // empty: the first page of every listing
  std::map<std::string, std::vector<TextAnswer>> texts;
  std::vector<StoredResponse> respondents;
};
inline constexpr std::string_view kRespondentsListing = "respondents";

// `/results/PAGE.htm`: counts as SVG bar charts and the listings; works
// without JavaScript, everything typed is escaped.
std::string ResultsHtml(const PageResults& results,
                        const ResultsListings& listings);

// `/results`: every page with its count of responses.
std::string ResultsIndexHtml(const std::vector<PageSummary>& pages);

// The address of a page's results, `suffix` replacing its ".htm"/".html".
std::string ResultsAddress(std::string_view page, std::string_view suffix);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

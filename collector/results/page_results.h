// Where a page and its results are: every such address is made here, so
// that links and routes agree.
#ifndef POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_
#define POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

#include <string>
#include <string_view>

namespace pollwick {

// The address of a page's results, `suffix` replacing its ".htm"/".html".
std::string ResultsAddress(std::string_view page, std::string_view suffix);

// The address respondents open `page` at: `base` (a scheme and host, with
// any path, or empty for a path of ours), one '/' and the page's name
// percent-encoded.
std::string SurveyAddress(std::string_view base, std::string_view page);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

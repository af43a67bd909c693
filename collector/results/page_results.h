// Where a page's results are: every results address is made here, so that
// links and routes agree.
#ifndef POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_
#define POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

#include <string>
#include <string_view>

namespace pollwick {

// The address of a page's results, `suffix` replacing its ".htm"/".html".
std::string ResultsAddress(std::string_view page, std::string_view suffix);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_PAGE_RESULTS_H_

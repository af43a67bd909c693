// The pages of single responses: the list of a page's responses, one
// response with every question and its answer labels, and the two pages
// that ask before deleting. No JavaScript; everything typed is escaped.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESPONSE_PAGES_H_
#define POLLWICK_COLLECTOR_RESULTS_RESPONSE_PAGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

// "/results/PAGE/responses" and below: `tail` follows it ("", "/ID",
// "/ID/delete", ".json"). PAGE is the file name without its ".htm".
std::string ResponsesAddress(std::string_view page, std::string_view tail);

// The first non-blank answer of the page's text fields, in page order.
std::string FirstTextAnswer(const PageStructure& structure,
                            const FormFields& fields);

struct ResponsesList {
  static constexpr int kPerPage = 50;
  std::string page;  // the file name
  const PageStructure* structure = nullptr;
  std::string filter_query;    // the filter as a query, for links; "" none
  std::string filter_text;     // the filter in words, "" none
  std::int64_t matching = -1;  // how many the filter keeps; -1 unfiltered
  std::int64_t deleted = 0;  // how many were just deleted, to tell
  std::vector<StoredResponse> rows;  // newest first
  // Where the neighbouring pages of the list start; none at either end.
  std::optional<std::int64_t> newer_after, older_before;
};

// `/results/PAGE/responses`.
std::string ResponsesListHtml(const ResponsesList& list);

// `/results/PAGE/responses/ID`.
std::string ResponseHtml(std::string_view page,
                         const PageStructure& structure,
                         const StoredResponse& response);

// `/results/PAGE/responses/ID/delete`: a form that posts `form_token`.
std::string ConfirmDeleteOneHtml(std::string_view page,
                                 const PageStructure& structure,
                                 const StoredResponse& response,
                                 std::string_view form_token);

// `/results/PAGE/responses/delete?FILTER`: a form that posts back the
// filter, `count`, the newest `seq` shown and `form_token`.
struct DeleteMany {
  std::string page;
  std::string title;
  std::string filter_query, filter_text;
  std::int64_t count = 0;
  std::int64_t through = 0;  // the newest seq that the count covers
};
std::string ConfirmDeleteManyHtml(const DeleteMany& what,
                                  std::string_view form_token);

// One response as `/results/PAGE/responses.json` lists it:
// {"id", "received", "name", "email"}.
std::string ResponseJson(const StoredResponse& response);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESPONSE_PAGES_H_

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

#include "collector/results/results_query.h"
#include "collector/results/time_zone.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

// Responses deleted by one request at most. Each takes a few tenths of a
// millisecond of the store's writer and of a server thread, so this keeps
// one deletion within seconds; more are deleted in parts (a filter by
// date, say).
inline constexpr std::int64_t kMostDeletedAtOnce = 10000;

// "/results/PAGE/responses" and below: `tail` follows it ("", "/ID",
// "/ID/delete", ".json"). PAGE is the file name without its ".htm".
std::string ResponsesAddress(std::string_view page, std::string_view tail);

// The first non-blank answer of the page's text fields, in page order.
std::string FirstTextAnswer(const PageStructure& structure,
                            const FormFields& fields);

// What a page's results show alike: the page, its structure, the zone.
struct ResponsesPage {
  std::string_view page;  // the file name
  const PageStructure& structure;
  const ResultsTimeZone& zone;
};

struct ResponsesList {
  static constexpr int kPerPage = 50;
  // The filter and the search, without paging: what the list and its
  // deletion cover.
  ResultsQuery filter;
  // How many the filter keeps, when it is one; any number past
  // kMostDeletedAtOnce stands for "more than that".
  std::int64_t matching = 0;
  std::int64_t deleted = 0;          // how many were just deleted, to tell
  std::vector<StoredResponse> rows;  // newest first
  // Where the neighbouring parts of the list start; none at either end.
  std::optional<std::int64_t> newer_after, older_before;
};

// `/results/PAGE/responses`.
std::string ResponsesListHtml(const ResponsesPage& page,
                              const ResponsesList& list);

// `/results/PAGE/responses/ID`.
std::string ResponseHtml(const ResponsesPage& page,
                         const StoredResponse& response);

// `/results/PAGE/responses/ID/delete`: a form that posts `form_token`.
std::string ConfirmDeleteOneHtml(const ResponsesPage& page,
                                 const StoredResponse& response,
                                 std::string_view form_token);

// `/results/PAGE/responses/delete?FILTER`: a form that posts back to the
// same address `count`, the newest `through` seq it covers and
// `form_token`; none when `count` is 0 or past kMostDeletedAtOnce.
std::string ConfirmDeleteManyHtml(const ResponsesPage& page,
                                  const ResultsQuery& filter,
                                  std::int64_t count, std::int64_t through,
                                  std::string_view form_token);

// One response as `/results/PAGE/responses.json` lists it:
// {"id", "received", "name", "email"}.
std::string ResponseJson(const StoredResponse& response);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESPONSE_PAGES_H_

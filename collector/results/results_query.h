// What the query of a results address asks for, and the links that change
// it by one step. Every results address of a page reads the same query:
//
//   where=FIELD:VALUE  responses that posted VALUE in FIELD (blanks
//                      trimmed). Repeats: one field's values are OR'ed,
//                      different fields AND'ed. Split at the first ':', so
//                      a field whose name holds ':' cannot be filtered.
//   from=, to=         YYYY-MM-DD, inclusive, in the results' time zone.
//   by=FIELD           cross-tabs of every choice question against FIELD.
//   q=WORD             lists only: answers, names, e-mails holding WORD.
//   values=codes       downloads: field names and posted values.
//   list=FIELD         one listing, paged with before=SEQ (newer first)
//                      or after=SEQ (older first).
//
// Other names (the token, a tracker's) pass unread.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_QUERY_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_QUERY_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector/results/time_zone.h"
#include "collector/store/response_filter.h"

namespace pollwick {

// One name=value piece of a query string: as sent, and decoded ('+' is a
// blank; a broken %-escape decodes to nothing).
struct QueryPart {
  std::string_view raw;
  std::string name, value;
};
std::vector<QueryPart> ReadQueryParts(std::string_view query);

// The decoded value of the first `name`, if any.
std::optional<std::string> QueryValue(std::string_view query,
                                      std::string_view name);

// A query the results cannot follow: a line for a 400 reply.
class BadResultsQuery : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ResultsQuery {
  // Each (field, value) once, in the order first given.
  std::vector<std::pair<std::string, std::string>> where;
  std::string from, to;  // real days "YYYY-MM-DD", or empty
  std::string by;
  std::string search;
  bool codes = false;
  std::string list;
  // At most one of the two.
  std::optional<std::int64_t> before, after;

  // The responses that where/from/to keep, with the search for lists.
  ResponseFilter Filter(const ResultsTimeZone& zone) const;
  bool HasFilter() const {
    return !where.empty() || !from.empty() || !to.empty();
  }

  // This query with one more where=, or one fewer; either starts paging
  // again, since the listing changes under it.
  ResultsQuery Adding(std::string_view field, std::string_view value) const;
  ResultsQuery Removing(std::string_view field, std::string_view value) const;
  // Only what chooses the responses (where, from, to): what downloads and
  // the other pages of a page carry.
  ResultsQuery FilterOnly() const;
  // Without list, before and after: the first page of everything.
  ResultsQuery Unpaged() const;
  bool Has(std::string_view field, std::string_view value) const;

  // Decoded name/value pairs in a fixed order: where, from, to, by, q,
  // values, list, before, after.
  std::vector<std::pair<std::string, std::string>> Parts() const;
  // "?where=2:a%29&by=3" ("" when empty), percent-encoded, ready to
  // follow an address. Read back, it gives this query again.
  std::string Text() const;
};

// Throws BadResultsQuery for a where= without ':', a day that is none, a
// paging number that is none, or before= and after= together.
ResultsQuery ReadResultsQuery(std::string_view query);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_QUERY_H_

// Which responses a results request covers: the answers they posted and
// when they came.
#ifndef POLLWICK_COLLECTOR_STORE_RESPONSE_FILTER_H_
#define POLLWICK_COLLECTOR_STORE_RESPONSE_FILTER_H_

#include <functional>
#include <map>
#include <set>
#include <string>

namespace pollwick {

struct ResponseFilter {
  // field -> values. A response passes when, for every field here, it posted
  // one of that field's values (blanks trimmed, as tallies compare them).
  // Same field: OR; different fields: AND. Only the answers the tallies
  // count by value are compared: radio groups and check boxes (a ticked
  // box posts "on").
  std::map<std::string, std::set<std::string>, std::less<>> where;
  std::string from_utc,
      to_utc;          // received_at in [from_utc, to_utc); empty: open
  std::string search;  // lists only: case-insensitive (ASCII fold) substring of
                       // name, e-mail or any text answer; empty: all
  bool IsEmpty() const;  // no where, no from/to (search is ignored by counts)
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_RESPONSE_FILTER_H_

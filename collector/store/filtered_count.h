// Filters and counts over facts (response_facts.h), the same for every
// store: a store reads the facts rows, these decide and add up.
#ifndef POLLWICK_COLLECTOR_STORE_FILTERED_COUNT_H_
#define POLLWICK_COLLECTOR_STORE_FILTERED_COUNT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collector/store/response_filter.h"
#include "collector/store/response_store.h"

namespace pollwick {

// A page's tally keys by their ids in the store's dictionary.
using KeyIds = std::map<TallyKey, std::int64_t>;

// A ResponseFilter in terms of facts. Throws StoreError for a from/to that
// is not "YYYY-MM-DDTHH:MM:SSZ".
class FactFilter {
 public:
  FactFilter(const ResponseFilter& filter, const KeyIds& ids);

  // No response can pass: some where field has none of its values among
  // the keys any response added.
  bool impossible() const { return impossible_; }
  bool empty() const { return fields_.empty() && !from_ && !to_; }
  // The unix bounds of received_at, [from, to).
  const std::optional<std::int64_t>& from() const { return from_; }
  const std::optional<std::int64_t>& to() const { return to_; }
  // Per where field, the ids of its values' choice keys, ascending.
  const std::vector<std::vector<std::int64_t>>& fields() const {
    return fields_;
  }

  bool Passes(std::int64_t at, std::string_view facts) const;

 private:
  bool impossible_ = false;
  std::optional<std::int64_t> from_, to_;
  std::vector<std::vector<std::int64_t>> fields_;
};

// The where field whose keys the fewest responses added, by the page's
// `tallies`, with that number; nothing without a where.
struct NarrowestField {
  const std::vector<std::int64_t>* keys;
  std::int64_t responses;
};
std::optional<NarrowestField> Narrowest(
    const FactFilter& filter, const KeyIds& ids,
    const std::map<TallyKey, std::int64_t>& tallies);

// Whether a filter whose narrowest field holds `narrowest` of `total`
// responses reads them through the index of answers rather than the facts
// of every response: a point lookup costs about as much as reading a few
// dozen facts rows in order.
inline bool ReadThroughIndex(std::int64_t narrowest, std::int64_t total) {
  return narrowest * 32 < total;
}

// The fields of `ids` whose answers are texts: answered, but never counted
// by value (the person's name and e-mail among them).
std::set<std::string, std::less<>> TextFields(const KeyIds& ids);

// Adds up the responses given to it, as Count returns them.
class FactCounter {
 public:
  FactCounter(const KeyIds& ids, const CountRequest& request);

  void Add(std::int64_t at, std::string_view facts);
  FilteredCounts Result() const;

 private:
  // The dense index of key `id`, or -1 for a key outside the page's ids.
  int Index(std::int64_t id) const;

  std::vector<const TallyKey*> keys_;  // by dense index
  std::int64_t first_id_ = 0;
  std::vector<int> by_offset_;  // id - first_id_ -> dense index, or -1
  std::unordered_map<std::int64_t, int> sparse_;  // when ids lie far apart
  std::vector<std::int64_t> counts_;
  // Per dense index: the groups its key answers, and its by value (-1: none).
  std::vector<std::vector<int>> groups_of_;
  std::vector<int> by_value_of_;
  std::vector<std::string> group_names_, by_values_;
  std::vector<std::int64_t> answered_, by_counts_;  // by: key * values + value
  std::vector<std::int64_t> group_stamp_;
  std::map<std::int64_t, std::int64_t> quarters_;
  std::map<std::int64_t, std::int64_t>::iterator last_quarter_ =
      quarters_.end();
  std::int64_t responses_ = 0, first_ = 0, last_ = 0;
  std::vector<int> seen_, seen_by_;  // scratch of one response
};

// Case-insensitive (ASCII) substring; an empty needle is in everything.
bool ContainsFolded(std::string_view haystack, std::string_view needle);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_FILTERED_COUNT_H_

// The facts of responses stored before the stores kept facts (schema 2).
// Those databases kept no page, so the structure is guessed from what they
// did keep: a field counted by value is a radio group, a field with text
// answers a text field, "UserName"/"UserEmail" the person, any other
// counted field a check box; a check box "3) a)" belongs to question 3,
// any other field to the question it names. Fields posted that the page
// did not have cannot be told apart from unanswered ones, so old responses
// add nothing to the count of other fields.
//
// The counters the old version kept stay as they were; only keys it did
// not count (a check box by value, a question answered) are added up from
// the facts.
#ifndef POLLWICK_COLLECTOR_STORE_LEGACY_FACTS_H_
#define POLLWICK_COLLECTOR_STORE_LEGACY_FACTS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "collector/store/batch_counters.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

class LegacyPage {
 public:
  // `keys`: the page's tally keys; `text_fields`: fields with text answers.
  LegacyPage(const std::set<TallyKey>& keys,
             const std::set<std::string>& text_fields);

  // What a response with `fields` adds, as DescribeResponse would have
  // counted it with the guessed structure.
  std::map<TallyKey, std::int64_t> Tallies(const FormFields& fields) const;

 private:
  PageStructure structure_;
};

// Leaves in `counters` only what an upgrade adds: the quarter hours and
// the keys that are not among the old `keys`.
void KeepOldCounts(BatchCounters& counters, const std::set<TallyKey>& keys);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_LEGACY_FACTS_H_

// Each question's counts as the downloads show them: how many answered
// and skipped it, and each answer's count with its share of those who
// answered.
#ifndef POLLWICK_COLLECTOR_RESULTS_QUESTION_COUNTS_H_
#define POLLWICK_COLLECTOR_RESULTS_QUESTION_COUNTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "collector/store/response_filter.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

struct QuestionCounts {
  const PageQuestion* question;
  // A check-box question counts as answered when at least one box was
  // chosen; any other when any of its fields holds more than blanks.
  std::int64_t answered = 0, skipped = 0;
  std::vector<std::int64_t> choices;  // one per question->choices
  std::vector<std::int64_t> texts;    // one per question->text_fields
};

struct PageCounts {
  std::int64_t responses = 0;
  std::vector<QuestionCounts> questions;  // one per structure.questions
  std::int64_t other_fields = 0;
};

// The groups whose answered counts a store is asked for: one per question,
// named by its number, with its fields. (Two questions of one number, on a
// page edited by hand, share their count.)
using QuestionGroups =
    std::map<std::string, std::vector<std::string>, std::less<>>;
QuestionGroups GroupsOf(const PageStructure& structure);

// `structure`'s counts from a store's: its responses, its tallies (keys as
// tallies.h makes them) and the answered count of each of GroupsOf's groups.
PageCounts ReadPageCounts(
    const PageStructure& structure, std::int64_t responses,
    const std::map<TallyKey, std::int64_t>& tallies,
    const std::map<std::string, std::int64_t, std::less<>>& answered);

// The counts of `page`'s responses that pass `filter`, from the store.
PageCounts CountPage(ResponseStore& store, std::string_view page,
                     const PageStructure& structure,
                     const ResponseFilter& filter);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_QUESTION_COUNTS_H_

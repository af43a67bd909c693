// `/results/PAGE.json`: the page's counts for scripts. Each question has
// its number and text, how many answered and skipped it, each answer with
// its kind, field, value, label and count, and each text field's count of
// answers.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_JSON_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_JSON_H_

#include <string>
#include <string_view>

#include "collector/results/question_counts.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

// `counts` are those of `structure`'s questions.
std::string ResultsJson(std::string_view page, const PageStructure& structure,
                        const PageCounts& counts);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_JSON_H_

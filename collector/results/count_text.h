// Counts and shares as people read them on the results pages.
#ifndef POLLWICK_COLLECTOR_RESULTS_COUNT_TEXT_H_
#define POLLWICK_COLLECTOR_RESULTS_COUNT_TEXT_H_

#include <cstdint>
#include <string>

namespace pollwick {

// "1,076,730": commas between groups of three digits.
std::string CountText(std::int64_t count);

// `part` of `whole` as a whole percentage, halves rounded up: "60%". A
// share that rounds to 0 but is not none reads "<1%", one short of all
// ">99%", so that neither is taken for nobody or everybody. "0%" when
// `whole` is 0.
std::string PercentText(std::int64_t part, std::int64_t whole);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_COUNT_TEXT_H_

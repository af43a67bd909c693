#include "collector/results/question_counts.h"

namespace pollwick {

std::int64_t Percent(std::int64_t count, std::int64_t total) {
  return total > 0 ? (count * 200 + total) / (total * 2) : 0;
}

}  // namespace pollwick

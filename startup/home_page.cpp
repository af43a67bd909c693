/*
 * Opens the home page on one draw in a hundred, seeded by the time of day.
 */
#include "startup/home_page.h"

#include <random>

namespace pollwick {

QString HomePageAddress() { return QStringLiteral(POLLWICK_HOME_PAGE); }

void MaybeOpenHomePage(int seconds_since_midnight, const OpenAddress& open) {
  // The same second of the day always gives the same draw.
  std::mt19937 generator(
      static_cast<std::mt19937::result_type>(seconds_since_midnight));
  std::uniform_int_distribution<int> one_to_hundred(1, 100);
  if (one_to_hundred(generator) == 7) open(HomePageAddress());
}

}  // namespace pollwick

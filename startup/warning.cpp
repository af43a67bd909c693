/*
 * Prints each warning as one prefixed line, flushed at once by std::endl.
 */
#include "startup/warning.h"

#include <iostream>

namespace pollwick {

void Warn(const QString& text) {
  std::cerr << "pollwick: " << text.toLocal8Bit().constData() << std::endl;
}

}  // namespace pollwick

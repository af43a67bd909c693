// One line on standard error for a file or value that start-up could not use
// and went on without.
#ifndef POLLWICK_STARTUP_WARNING_H_
#define POLLWICK_STARTUP_WARNING_H_

#include <QString>

namespace pollwick {

// Writes "pollwick: " and `text` as one line on standard error.
void Warn(const QString& text);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_WARNING_H_

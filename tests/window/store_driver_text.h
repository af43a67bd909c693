// The questions the store driver can fill Text2 with before it types, so
// that a test can tell them from what was typed after them.
#ifndef POLLWICK_TESTS_WINDOW_STORE_DRIVER_TEXT_H_
#define POLLWICK_TESTS_WINDOW_STORE_DRIVER_TEXT_H_

#include <QString>

namespace pollwick::testing {

// Whole CR LF lines, at least `size` characters.
inline QString DriverQuestions(qsizetype size) {
  QString text;
  for (int n = 1; text.size() < size; ++n) {
    text +=
        QStringLiteral("[%1] Is this question %1, the one you see?\r\n[s]\r\n")
            .arg(n);
  }
  return text;
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_WINDOW_STORE_DRIVER_TEXT_H_

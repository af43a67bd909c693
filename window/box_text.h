// Multi-line box texts cross the box's edge as CR LF lines, the way the rest
// of the program and the store keep them. The box itself breaks lines with
// its own paragraph and line separators.
#ifndef POLLWICK_WINDOW_BOX_TEXT_H_
#define POLLWICK_WINDOW_BOX_TEXT_H_

#include <QString>

class QPlainTextEdit;

namespace pollwick {

// The whole text of `box`, its lines joined by CR LF. setPlainText() takes
// such a text back, and a lone CR or LF starts a new line there too.
QString BoxText(const QPlainTextEdit& box);

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_BOX_TEXT_H_

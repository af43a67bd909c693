// `HandCursor`: the pointer that the main window shows over its buttons.
#ifndef POLLWICK_STARTUP_HAND_CURSOR_H_
#define POLLWICK_STARTUP_HAND_CURSOR_H_

#include <QCursor>
#include <QString>
#include <optional>

namespace pollwick {

// "HAND-M.CUR" in `program_folder`.
QString HandCursorPath(const QString& program_folder);

// The cursor from "HAND-M.CUR", with the hot spot that the file gives; any
// other picture readable under that name points with its centre. Nothing
// when the file is absent, and nothing with a warning when it cannot be
// read.
std::optional<QCursor> HandCursor(const QString& program_folder);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_HAND_CURSOR_H_

// The pictures start-up gives the windows: the application icon, the hand
// pointer, and any picture read from a file beside the program.
#ifndef POLLWICK_STARTUP_PICTURES_H_
#define POLLWICK_STARTUP_PICTURES_H_

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <optional>

namespace pollwick {

inline constexpr int kIconSizes[] = {32, 48, 128, 256};

// One drawing at each of kIconSizes, compiled into the program.
QIcon ApplicationIcon();

// The picture in `path`. When it cannot be read: a warning that it is not
// `kind` that can be read, and what happens `instead`, and a null image.
QImage ReadPicture(const QString& path, const QString& kind,
                   const QString& instead);

// The cursor in "HAND-M.CUR" that ships with the program, with the hot spot
// that the file gives; any other picture readable under that name points
// with its centre. Nothing when the file is absent, and nothing with a
// warning when it cannot be read.
std::optional<QCursor> HandCursor(const QString& program_folder);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_PICTURES_H_

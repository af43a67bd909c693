/*
 * Loads the hand pointer shipped beside the program as a QCursor. Main::FileExists decides whether
 * to try, QImageReader gives the picture, and a separate read of the file's header restores the
 * hot spot that the reader drops.
 */
#include "startup/hand_cursor.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QPoint>
#include <QtEndian>

#include "generator/shipped_files.h"
#include "startup/main_module.h"
#include "startup/warning.h"

namespace pollwick {
namespace {

// The hot spot of the first image of a Windows cursor file, or nothing for
// any other file: the image reader reads cursors but drops the hot spot.
std::optional<QPoint> CursorHotSpot(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray head = file.read(14);
  if (head.size() < 14) return std::nullopt;
  const auto word = [&head](int at) {
    return qFromLittleEndian<quint16>(head.constData() + at);
  };
  constexpr quint16 kCursorType = 2;
  // A cursor file starts with a reserved zero word, type 2 and a non-zero image count; the first
  // directory entry follows at byte 6, and its bytes 4 to 7 hold the hot spot's x and y.
  if (word(0) != 0 || word(2) != kCursorType || word(4) == 0) {
    return std::nullopt;
  }
  return QPoint(word(10), word(12));
}

}  // namespace

QString HandCursorPath(const QString& program_folder) {
  return QString::fromStdString(
      ShippedFilePath(program_folder.toStdString(), "HAND-M.CUR"));
}

std::optional<QCursor> HandCursor(const QString& program_folder) {
  const QString path = HandCursorPath(program_folder);
  if (!Main::FileExists(path)) return std::nullopt;
  QImageReader reader(path);
  const QImage image = reader.read();
  if (image.isNull()) {
    Warn(QStringLiteral("%1: not a cursor or picture that can be read (%2); "
                        "the standard pointer stays")
             .arg(path, reader.errorString()));
    return std::nullopt;
  }
  const QPixmap picture = QPixmap::fromImage(image);
  // Without a hot spot, as for a plain picture, QCursor points with the picture's centre.
  if (const std::optional<QPoint> hot = CursorHotSpot(path)) {
    return QCursor(picture, hot->x(), hot->y());
  }
  return QCursor(picture);
}

}  // namespace pollwick

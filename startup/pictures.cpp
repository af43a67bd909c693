#include "startup/pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

#include "startup/desktop.h"

// Resources in a static library are not linked in unless named; this must
// stand outside any namespace.
static void LinkIconResources() { Q_INIT_RESOURCE(pollwick); }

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
  if (word(0) != 0 || word(2) != kCursorType || word(4) == 0) {
    return std::nullopt;
  }
  return QPoint(word(10), word(12));
}

}  // namespace

QIcon ApplicationIcon() {
  LinkIconResources();
  QIcon icon;
  for (const int size : kIconSizes) {
    icon.addFile(QStringLiteral(":/icons/pollwick-%1.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

QImage ReadPicture(const QString& path, const QString& kind,
                   const QString& instead) {
  QImageReader reader(path);
  const QImage picture = reader.read();
  if (picture.isNull()) {
    desktop::Warn(QStringLiteral("%1: not %2 that can be read (%3); %4")
                      .arg(path, kind, reader.errorString(), instead));
  }
  return picture;
}

std::optional<QCursor> HandCursor(const QString& program_folder) {
  const QString path = ShippedFile(program_folder, "HAND-M.CUR");
  if (!QFileInfo::exists(path)) return std::nullopt;
  const QImage picture =
      ReadPicture(path, QStringLiteral("a cursor or picture"),
                  QStringLiteral("the standard pointer stays"));
  if (picture.isNull()) return std::nullopt;
  const QPixmap pixmap = QPixmap::fromImage(picture);
  if (const std::optional<QPoint> hot = CursorHotSpot(path)) {
    return QCursor(pixmap, hot->x(), hot->y());
  }
  return QCursor(pixmap);
}

}  // namespace pollwick

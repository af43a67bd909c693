/*
 * Provides Main's shell helpers. The desktop folder is written into a fixed-size buffer and then
 * cut back to a path with a separator. Window centring is worked out in twips and converted to
 * pixels, and a file counts as existing when its modification time can be read.
 */
#include "startup/main_module.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <cmath>

namespace pollwick::Main {
namespace {

QString DesktopPath() {
  const QString desktop =
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // An empty or missing desktop falls back to the home folder.
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
  return QDir::homePath();
}

int Pixels(float twips) {
  return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

}  // namespace

QString SpecialFolderPath(int folder_id) {
  if (folder_id != kDesktopFolderId) return QString();
  const QString path = QDir::toNativeSeparators(DesktopPath());
  // The path must leave room for its NUL, so a path of 512 characters or longer yields the empty
  // text.
  if (path.isEmpty() || path.size() >= kPathBufferLength) return QString();
  QString buffer(kPathBufferLength, QLatin1Char(' '));
  buffer.replace(0, path.size(), path);
  buffer[path.size()] = QChar(0);
  return buffer;
}

QString FolderWithSeparator() {
  const QString buffer = SpecialFolderPath(kDesktopFolderId);
  const qsizetype nul = buffer.lastIndexOf(QChar(0));
  if (nul < 0) return QString();
  // For a desktop at /home/a/Desktop the NUL sits at index 15, so left(15) plus the separator
  // gives /home/a/Desktop/.
  return buffer.left(nul) + QDir::separator();
}

float CenteredEdge(float screen_twips, float window_twips) {
  return (screen_twips - window_twips) / 2.0f;
}

void CenterOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;  // nothing to centre on
  const QRect display = screen->geometry();
  const QRect frame = window.frameGeometry();
  // Example: a 1920-pixel screen and an 800-pixel frame give 28800 and 12000 twips, an edge at
  // 8400 twips, and 560 pixels after rounding.
  const float left = CenteredEdge(display.width() * kTwipsPerPixel,
                                  frame.width() * kTwipsPerPixel);
  window.move(display.x() + Pixels(left), window.y());
  const float top = CenteredEdge(display.height() * kTwipsPerPixel,
                                 frame.height() * kTwipsPerPixel);
  window.move(window.x(), display.y() + Pixels(top));
}

bool FileExists(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(0))) return false;
  const QFileInfo info(path);
  return info.exists() && info.lastModified().isValid();
}

}  // namespace pollwick::Main

/*
 * Finds the program's folder and the desktop, both in native separators, and hands files to the
 * platform's opener detached, passing the file name exactly as given.
 */
#include "startup/shell_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace pollwick {

QString ProgramFolder() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString DesktopFolder() {
  const QString desktop =
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) {
    return QDir::toNativeSeparators(desktop);
  }
  return QDir::toNativeSeparators(QDir::homePath());
}

void OpenWithDefaultHandler(const QString& file,
                            const QString& working_folder) {
#if defined(Q_OS_WIN)
  // The empty argument fills start's title slot, so a quoted file name is not taken as the title.
  QProcess::startDetached("cmd", {"/c", "start", "", file}, working_folder);
#elif defined(Q_OS_MACOS)
  QProcess::startDetached("open", {file}, working_folder);
#else
  QProcess::startDetached("xdg-open", {file}, working_folder);
#endif
}

}  // namespace pollwick

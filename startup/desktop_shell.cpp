/*
 * Backs the window's Shell with the platform: the program's folder, the desktop folder from Main,
 * pages handed to the default handler, and a clock that honours SOURCE_DATE_EPOCH. OpenPage builds
 * the platform's command through DefaultHandlerFor and starts it detached.
 */
#include "startup/desktop_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QtGlobal>
#include <iostream>

#include "startup/main_module.h"

namespace pollwick {

QString ProgramFolder() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

DefaultHandlerCommand DefaultHandlerFor(const QString& file) {
  // The handler starts in another working folder, so a relative file name
  // would point elsewhere there. A web address (the home page) stays as it
  // is.
  const QString scheme = QUrl(file).scheme();
  // Only http and https count as addresses; any other text is made absolute against the current
  // folder.
  const bool address = scheme == u"http" || scheme == u"https";
  const QString absolute =
      address ? file
              : QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
#if defined(Q_OS_WIN)
  // start takes its first quoted argument as a window title, so the empty one keeps a quoted path
  // from being taken for the title.
  return {QStringLiteral("cmd"), {"/c", "start", "", absolute}};
#elif defined(Q_OS_MACOS)
  return {QStringLiteral("open"), {absolute}};
#else
  return {QStringLiteral("xdg-open"), {absolute}};
#endif
}

void OpenWithDefaultHandler(const QString& file,
                            const QString& working_folder) {
  const DefaultHandlerCommand command = DefaultHandlerFor(file);
  QProcess::startDetached(command.program, command.arguments, working_folder);
}

QString DesktopShell::ProgramFolder() { return pollwick::ProgramFolder(); }

QString DesktopShell::DesktopFolder() { return Main::FolderWithSeparator(); }

void DesktopShell::OpenPage(const QString& file,
                            const QString& working_folder) {
  OpenWithDefaultHandler(file, working_folder);
}

StampTime DesktopShell::Now() {
  const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
  const PageStamp stamp = StampNow(
      qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH") ? epoch.constData()
                                                     : nullptr);
  if (stamp.epoch_ignored) {
    std::cerr << "pollwick: " << kIgnoredSourceDateEpoch << '\n';
  }
  return stamp.time;
}

}  // namespace pollwick

#include "startup/desktop_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtGlobal>
#include <ctime>
#include <iostream>

#include "startup/main_module.h"

namespace pollwick {

QString ProgramFolder() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

void OpenWithDefaultHandler(const QString& file,
                            const QString& working_folder) {
#if defined(Q_OS_WIN)
  QProcess::startDetached("cmd", {"/c", "start", "", file}, working_folder);
#elif defined(Q_OS_MACOS)
  QProcess::startDetached("open", {file}, working_folder);
#else
  QProcess::startDetached("xdg-open", {file}, working_folder);
#endif
}

QString DesktopShell::ProgramFolder() { return pollwick::ProgramFolder(); }

QString DesktopShell::DesktopFolder() { return Main::FolderWithSeparator(); }

void DesktopShell::OpenPage(const QString& file,
                            const QString& working_folder) {
  OpenWithDefaultHandler(file, working_folder);
}

StampTime DesktopShell::Now() {
  if (qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH")) {
    const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
    if (const auto instant = ParseSourceDateEpoch(epoch.toStdString())) {
      return UtcStampTime(*instant);
    }
    std::cerr << "pollwick: SOURCE_DATE_EPOCH is not a number of seconds; "
                 "the local clock stamps the page\n";
  }
  return LocalStampTime(std::time(nullptr));
}

}  // namespace pollwick

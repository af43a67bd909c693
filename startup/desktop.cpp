/*
 * Ties the window to the platform through Qt: folders, centring, opening a file or web address
 * with the system's default handler, the clock, and warnings on standard error. DesktopShell
 * passes its calls on to these.
 */
#include "startup/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTime>
#include <QUrl>
#include <QWidget>
#include <cmath>
#include <iostream>

#include "generator/command_line.h"
#include "generator/error_report.h"

namespace pollwick {
namespace desktop {

QString Folder() {
  QString folder =
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  // The trailing separator lets callers append a file name directly.
  return QDir::toNativeSeparators(folder) + QDir::separator();
}

void Center(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;  // nothing to centre on
  const QRect display = screen->geometry();
  const QSize size = window.frameGeometry().size();
  // Halves round away from zero, on either side of the screen.
  const auto offset = [](int free) { return int(std::lround(free / 2.0)); };
  window.move(display.x() + offset(display.width() - size.width()),
              display.y() + offset(display.height() - size.height()));
}

HandlerCommand DefaultHandlerFor(const QString& file) {
  // The handler starts in another working folder, so a relative file name
  // would point elsewhere there. A web address (the home page) stays as it
  // is.
  const QString scheme = QUrl(file).scheme();
  const bool address = scheme == u"http" || scheme == u"https";
  const QString absolute =
      address ? file
              : QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
#if defined(Q_OS_WIN)
  // start takes the empty argument as the window title, so the path is not mistaken for one.
  return {QStringLiteral("cmd"), {"/c", "start", "", absolute}};
#elif defined(Q_OS_MACOS)
  return {QStringLiteral("open"), {absolute}};
#else
  return {QStringLiteral("xdg-open"), {absolute}};
#endif
}

void Open(const QString& file, const QString& working_folder) {
  const HandlerCommand command = DefaultHandlerFor(file);
  QProcess::startDetached(command.program, command.arguments, working_folder);
}

int SecondsSinceMidnight() {
  // Integer division drops the milliseconds, so 3723999 ms gives 3723.
  return QTime::currentTime().msecsSinceStartOfDay() / 1000;
}

void Warn(const QString& text) { PrintReport(std::cerr, text.toStdString()); }

}  // namespace desktop

QString DesktopShell::ProgramFolder() {
  return QDir::toNativeSeparators(FromUtf8(ExecutableFolder()));
}

StampTime DesktopShell::Now() {
  const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
  const PageStamp stamp = StampNow(
      qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH") ? epoch.constData()
                                                     : nullptr);
  if (stamp.epoch_ignored) desktop::Warn(FromUtf8(kIgnoredSourceDateEpoch));
  return stamp.time;
}

}  // namespace pollwick

// The real folders, browser and clock behind the window.
#ifndef POLLWICK_STARTUP_DESKTOP_SHELL_H_
#define POLLWICK_STARTUP_DESKTOP_SHELL_H_

#include <QString>
#include <QStringList>

#include "window/shell.h"

namespace pollwick {

// The folder that holds the running program. Needs a QCoreApplication.
QString ProgramFolder();

// The command that hands `file` to the platform's default handler.
struct DefaultHandlerCommand {
  QString program;
  QStringList arguments;
};
DefaultHandlerCommand DefaultHandlerFor(const QString& file);

// Hands `file` to the platform's default handler, with `working_folder` as
// its working folder; neither waits for it nor examines the outcome.
void OpenWithDefaultHandler(const QString& file, const QString& working_folder);

class DesktopShell : public Shell {
 public:
  QString ProgramFolder() override;
  QString DesktopFolder() override;
  void OpenPage(const QString& file, const QString& working_folder) override;
  // SOURCE_DATE_EPOCH when it holds a number of seconds, in UTC; otherwise
  // the local clock.
  StampTime Now() override;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_DESKTOP_SHELL_H_

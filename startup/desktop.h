// The desktop around the program: the user's folders, the screen, the
// default browser, the clock, and standard error for warnings.
#ifndef POLLWICK_STARTUP_DESKTOP_H_
#define POLLWICK_STARTUP_DESKTOP_H_

#include <QString>
#include <QStringList>

#include "window/shell.h"

class QWidget;

namespace pollwick {
namespace desktop {

// The user's desktop folder followed by one separator. Where there is no
// desktop folder, the home folder stands in for it.
QString Folder();

// Moves `window` to the middle of the whole primary screen, task bars
// included; a window larger than the screen gets a negative position.
void Center(QWidget& window);

// The command that hands `file` to the platform's default handler.
struct HandlerCommand {
  QString program;
  QStringList arguments;
};
HandlerCommand DefaultHandlerFor(const QString& file);

// Hands `file` to the platform's default handler, with `working_folder` as
// its working folder; neither waits for it nor examines the outcome.
void Open(const QString& file, const QString& working_folder);

// The local time of day in whole seconds since midnight.
int SecondsSinceMidnight();

// Writes "pollwick: " and `text` as one line on standard error: how
// start-up tells of a file or value it could not use and went on without.
void Warn(const QString& text);

}  // namespace desktop

// The real folders, browser and clock behind the window.
class DesktopShell : public Shell {
 public:
  QString ProgramFolder() override;
  QString DesktopFolder() override { return desktop::Folder(); }
  void OpenPage(const QString& file, const QString& working_folder) override {
    desktop::Open(file, working_folder);
  }
  // SOURCE_DATE_EPOCH when it holds a number of seconds, in UTC; otherwise
  // the local clock.
  StampTime Now() override;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_DESKTOP_H_

// Folders the program finds on its own: its own, and the user's desktop.
#ifndef POLLWICK_STARTUP_SHELL_FOLDERS_H_
#define POLLWICK_STARTUP_SHELL_FOLDERS_H_

#include <QString>

namespace pollwick {

// The folder that holds the running program. Needs a QCoreApplication.
QString ProgramFolder();

// The user's desktop folder, or the home folder where there is no desktop.
QString DesktopFolder();

// Hands `file` to the platform's default handler, with `working_folder` as
// its working folder; neither waits for it nor examines the outcome.
void OpenWithDefaultHandler(const QString& file, const QString& working_folder);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_SHELL_FOLDERS_H_

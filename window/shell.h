// What the window takes from the machine around it: the program's and the
// user's folders, the browser and the clock. Start-up supplies the real ones.
#ifndef POLLWICK_WINDOW_SHELL_H_
#define POLLWICK_WINDOW_SHELL_H_

#include <QString>

#include "generator/stamp.h"

namespace pollwick {

class Shell {
 public:
  virtual ~Shell() = default;

  // The folder that holds the program file, without a final separator; the
  // empty text when it cannot be told.
  virtual QString ProgramFolder() = 0;

  // The user's desktop folder followed by one separator, or the empty text
  // when there is none.
  virtual QString DesktopFolder() = 0;

  // Hands `file` to the default browser with `working_folder` as its working
  // folder; neither waits for it nor examines the outcome.
  virtual void OpenPage(const QString& file, const QString& working_folder) = 0;

  // The time and date that stamp a survey page.
  virtual StampTime Now() = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_SHELL_H_

// What the window takes from the machine around it: the program's and the
// user's folders, the browser and the clock. Start-up supplies the real ones.
#ifndef POLLWICK_WINDOW_SHELL_H_
#define POLLWICK_WINDOW_SHELL_H_

#include <QString>
#include <string_view>

#include "generator/shipped_files.h"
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

// A text of the generator's, which are UTF-8.
inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A file or folder that ships with the program: beside it, or where an
// install puts it (ShippedFilePath).
inline QString ShippedFile(const QString& program_folder,
                           std::string_view relative) {
  return FromUtf8(ShippedFilePath(program_folder.toStdString(), relative));
}

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_SHELL_H_

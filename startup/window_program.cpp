#include "startup/window_program.h"

#include <QGuiApplication>

#include "startup/startup_sequence.h"
#include "startup/warning.h"

namespace pollwick {

WindowProgram::WindowProgram()
    : form_(dialogs_, shell_),
      unload_(form_),
      // The main window reports its own store's failures in a box; the
      // splash's store is the same file, so a line is enough here.
      settings_([](const QString& problem) { Warn(problem); }),
      values_(settings_),
      splash_(values_) {
  // Windows take this when they are first made, which comes later, in Load.
  QGuiApplication::setDesktopFileName(QStringLiteral("pollwick"));
}

bool WindowProgram::Load() {
  Form1_Load({.form = form_,
              .skin = skin_,
              .splash = splash_,
              .shell = shell_,
              .host = host_});
  // Later windows, such as message boxes, take the main window's icon; it is
  // shared, not drawn again.
  QGuiApplication::setWindowIcon(form_.windowIcon());
  return !unload_.ended();
}

}  // namespace pollwick

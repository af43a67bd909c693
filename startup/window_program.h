// The program with its window: the main window and what start-up gives it,
// made and loaded the same way by the program and by its start-up benchmark.
#ifndef POLLWICK_STARTUP_WINDOW_PROGRAM_H_
#define POLLWICK_STARTUP_WINDOW_PROGRAM_H_

#include "startup/desktop_shell.h"
#include "startup/desktop_startup_host.h"
#include "startup/end_on_close.h"
#include "startup/skin_framework.h"
#include "startup/splash.h"
#include "startup/stored_values.h"
#include "window/form1.h"
#include "window/qt_dialogs.h"
#include "window/settings.h"

namespace pollwick {

class WindowProgram {
 public:
  // Needs a QApplication. Names the program to the desktop, so that its
  // windows are matched to the menu entry and carry the icon.
  WindowProgram();

  // Runs the start-up sequence. False when the main window was closed
  // meanwhile: then the program ends without showing it.
  bool Load();

  Form1& window() { return form_; }

 private:
  QtDialogs dialogs_;
  DesktopShell shell_;
  DesktopStartupHost host_;
  Form1 form_;
  EndOnClose unload_;
  SkinFramework skin_;
  Settings settings_;
  SettingsValues values_;
  Splash splash_;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_WINDOW_PROGRAM_H_

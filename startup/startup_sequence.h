// The start-up sequence: what the main window goes through, in order, before
// it is first shown.
#ifndef POLLWICK_STARTUP_STARTUP_SEQUENCE_H_
#define POLLWICK_STARTUP_STARTUP_SEQUENCE_H_

#include <chrono>

#include "startup/skin_framework.h"
#include "startup/splash.h"
#include "window/form1.h"
#include "window/shell.h"

class QWidget;

namespace pollwick {

// What start-up takes from the machine besides the shell: the screen and the
// clock.
class StartupHost {
 public:
  virtual ~StartupHost() = default;

  // Moves `window` to the middle of the screen.
  virtual void CenterOnScreen(QWidget& window) = 0;

  // The local time of day in whole seconds since midnight.
  virtual int SecondsSinceMidnight() = 0;
};

// Everything the sequence acts on and through; all must outlive the call.
struct StartupParts {
  Form1& form;
  SkinDispatch& skin;  // `SkinFramework1`
  Splash& splash;
  Shell& shell;  // the program's folder and the browser
  StartupHost& host;
  std::chrono::milliseconds splash_time = kSplashTime;
};

// The main window's load: the skin, centring, the title, the icon, the hand
// pointer, the occasional home page, the splash and the stored boxes, in that
// order. A file beside the program that cannot be used is skipped with a
// warning. The window is left hidden for the caller to show.
void Form1_Load(const StartupParts& parts);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_STARTUP_SEQUENCE_H_

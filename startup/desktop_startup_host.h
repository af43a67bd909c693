// The real screen and clock behind start-up.
#ifndef POLLWICK_STARTUP_DESKTOP_STARTUP_HOST_H_
#define POLLWICK_STARTUP_DESKTOP_STARTUP_HOST_H_

#include "startup/startup_sequence.h"

namespace pollwick {

class DesktopStartupHost : public StartupHost {
 public:
  // `CenterOnScreen` of the module `Main`: the whole primary screen.
  void CenterOnScreen(QWidget& window) override;
  int SecondsSinceMidnight() override;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_DESKTOP_STARTUP_HOST_H_

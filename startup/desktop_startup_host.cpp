/*
 * Ties start-up to the real primary screen and the local clock.
 */
#include "startup/desktop_startup_host.h"

#include <QTime>

#include "startup/main_module.h"

namespace pollwick {

void DesktopStartupHost::CenterOnScreen(QWidget& window) {
  Main::CenterOnScreen(window);
}

int DesktopStartupHost::SecondsSinceMidnight() {
  // Whole seconds, 0 to 86399.
  return QTime::currentTime().msecsSinceStartOfDay() / 1000;
}

}  // namespace pollwick

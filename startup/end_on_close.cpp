#include "startup/end_on_close.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace pollwick {

EndOnClose::EndOnClose(QWidget& window) { window.installEventFilter(this); }

bool EndOnClose::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (event->type() == QEvent::Close) {
    ended_ = true;
    // Ends every running event loop, the splash's wait among them, and makes
    // any later one return at once. Closing the last visible window would
    // end the main loop anyway, but not before that loop has started.
    QCoreApplication::exit(0);
  }
  return false;
}

}  // namespace pollwick

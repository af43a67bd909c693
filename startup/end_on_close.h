// `Form1`'s unload: closing the main window ends the program.
#ifndef POLLWICK_STARTUP_END_ON_CLOSE_H_
#define POLLWICK_STARTUP_END_ON_CLOSE_H_

#include <QObject>

class QEvent;
class QWidget;

namespace pollwick {

// Ends the program the moment `window` is closed, whatever other windows
// are still loaded. A close during start-up, while the splash waits and the
// program's own event loop has not started, cuts the wait short too.
class EndOnClose : public QObject {
 public:
  explicit EndOnClose(QWidget& window);

  // True once the window has been closed: a program still starting then ends
  // instead of showing it.
  bool ended() const { return ended_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ended_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_END_ON_CLOSE_H_

#include "startup/pause.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace pollwick {

void Pause(std::chrono::milliseconds duration) {
  const QDeadlineTimer deadline(duration, Qt::PreciseTimer);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  while (!deadline.hasExpired()) {
    timer.start(static_cast<int>(deadline.remainingTime()));
    // A loop that the quitting application has ended answers -1 at once.
    if (loop.exec() != 0) return;
  }
}

}  // namespace pollwick

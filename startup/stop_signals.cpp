/*
 * Turns SIGINT and SIGTERM into closing every top-level window, through a pipe: the handler only
 * writes a byte, and a notifier on the read end, run by the event loop, drains the pipe and closes
 * the windows. Off Unix it does nothing.
 */
#include "startup/stop_signals.h"

#include <QApplication>
#include <QtGlobal>

#include "startup/desktop.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#endif

namespace pollwick {

#ifdef Q_OS_UNIX
namespace {

// A handler may do little: it writes a byte, and the event loop, which
// watches the other end, does the rest.
int signal_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  // errno is restored because write may change it under the code the signal interrupted.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CloseWindowsOnStopSignals() {
  // A non-blocking pipe keeps the handler from stalling when the pipe is full, and lets the drain
  // loop stop once the pipe is empty.
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    desktop::Warn(QStringLiteral(
        "a stop signal will end the program without stopping the collector"));
    return;
  }
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read,
                                       QApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char bytes[16];
    while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    QApplication::closeAllWindows();
  });
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
#else
void CloseWindowsOnStopSignals() {}
#endif

}  // namespace pollwick

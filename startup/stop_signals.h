// SIGINT and SIGTERM for a program whose windows collect answers: they end
// it as closing its windows does, so the collector stops the way its Stop
// button stops it, instead of the process dying mid-commit.
#ifndef POLLWICK_STARTUP_STOP_SIGNALS_H_
#define POLLWICK_STARTUP_STOP_SIGNALS_H_

namespace pollwick {

// From now on, a stop signal closes every top-level window. Call once, with
// the QApplication made. Does nothing where there are no such signals.
void CloseWindowsOnStopSignals();

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_STOP_SIGNALS_H_

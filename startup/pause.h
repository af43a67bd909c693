// `Pause`: waits while the user interface keeps working.
#ifndef POLLWICK_STARTUP_PAUSE_H_
#define POLLWICK_STARTUP_PAUSE_H_

#include <chrono>

namespace pollwick {

// Runs the event loop for `duration` on the monotonic clock, so that a
// change of the wall clock (midnight, a time zone) neither shortens nor
// lengthens the wait, and no processor spins meanwhile. Returns early only
// when the application is told to quit.
void Pause(std::chrono::milliseconds duration);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_PAUSE_H_

// A real X display of the test's own: an Xvfb started for it, on a display
// number it chooses itself, stopped at the end.
#ifndef POLLWICK_TESTS_SUPPORT_X_DISPLAY_H_
#define POLLWICK_TESTS_SUPPORT_X_DISPLAY_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace pollwick::testing {

class XDisplay {
 public:
  XDisplay() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // Xvfb writes the display number it took to the descriptor it is given.
      if (ready[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(ready[1], 3);
      }
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // The number ends with a newline; it may come in pieces.
    std::string display;
    char piece[16];
    pollfd wait{ready[0], POLLIN, 0};
    while (!display.ends_with('\n') && poll(&wait, 1, 10000) == 1) {
      const ssize_t got = read(ready[0], piece, sizeof piece);
      if (got <= 0) break;
      display.append(piece, got);
    }
    close(ready[0]);
    if (!display.ends_with('\n'))
      throw std::runtime_error("Xvfb did not start");
    display.pop_back();
    name_ = ":" + display;
  }
  ~XDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_SUPPORT_X_DISPLAY_H_

// Runs a command several times and prints the median wall time in seconds
// and the largest resident set any run reached, in kilobytes. The command's
// own output, standard error too, is dropped.
//
//   measure [--status N] RUNS COMMAND [ARGUMENTS...]
//
// Each run must exit with status N, 0 unless given: `pollwick check` exits
// with 1 when it has findings to report.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  int expected_status = 0;
  if (argc > 2 && std::strcmp(argv[1], "--status") == 0) {
    expected_status = std::atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: measure [--status N] RUNS COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<double> seconds;
  long peak_kb = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      // The figures are all that is printed.
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
      std::fprintf(stderr, "measure: %s failed\n", argv[2]);
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.4f %ld\n", seconds[seconds.size() / 2], peak_kb);
  return 0;
}

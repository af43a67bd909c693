// The real `pollwick serve`, started as a child process; its first two
// lines of standard output tell its port and token.
#ifndef POLLWICK_TESTS_COLLECTOR_SERVE_PROCESS_H_
#define POLLWICK_TESTS_COLLECTOR_SERVE_PROCESS_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pollwick::testing {

class ServeProcess {
 public:
  // Runs `pollwick COMMAND ARGUMENTS` with standard error into
  // `errors_file`; with `max_files`, as a process that may open no more
  // files than that; with `environment` ("NAME=VALUE") added to its own.
  ServeProcess(const std::vector<std::string>& arguments,
               const std::string& errors_file, rlim_t max_files = 0,
               const std::string& command = "serve",
               std::vector<std::string> environment = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int errors =
          open(errors_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(errors, 2);
      if (max_files > 0) {
        const rlimit files{max_files, max_files};
        setrlimit(RLIMIT_NOFILE, &files);
      }
      for (std::string& setting : environment) putenv(setting.data());
      std::vector<std::string> words = {POLLWICK_BINARY, command};
      words.insert(words.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    output_ = out[0];
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The next line of standard output, or "" after `ms` without one.
  std::string Line(int ms = 20000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::size_t end;
    while ((end = buffered_.find('\n')) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) {
        return "";
      }
      char block[512];
      const ssize_t got = read(output_, block, sizeof block);
      if (got <= 0) return "";
      buffered_.append(block, static_cast<std::size_t>(got));
    }
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return line;
  }

  // Reads "listening on http://127.0.0.1:PORT/" and the results line.
  bool Started() {
    listening_ = Line();
    results_ = Line();
    const std::size_t colon = listening_.rfind(':');
    const std::size_t equals = results_.rfind("token=");
    if (colon == std::string::npos || equals == std::string::npos) return false;
    port_ = static_cast<std::uint16_t>(std::stoi(listening_.substr(colon + 1)));
    token_ = results_.substr(equals + 6);
    return true;
  }

  void Signal(int signal) { kill(pid_, signal); }

  // The exit status, or 128 + the signal; -1 when still running after `ms`.
  int Wait(int ms = 30000) {
    for (int waited = 0; waited <= ms; waited += 10) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& listening() const { return listening_; }
  const std::string& results() const { return results_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
  std::string listening_, results_, token_;
  std::uint16_t port_ = 0;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_SERVE_PROCESS_H_

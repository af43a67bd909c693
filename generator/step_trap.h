// The numbered-step trap of the click handlers.
//
// A handler numbers its steps 100, 102, 104, ... and runs each through the
// trap. A step that fails is reported once, with the handler's location text
// and the step's number, and the handler goes on with the step it names next.
#ifndef POLLWICK_GENERATOR_STEP_TRAP_H_
#define POLLWICK_GENERATOR_STEP_TRAP_H_

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace pollwick {

// Where failed steps go: a message box in the window, standard error on the
// command line, a recorder in tests.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual void ReportError(std::string_view description,
                           std::string_view location, int line) = 0;
};

// Thrown by a step to fail with a description of its own.
class StepFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StepTrap {
 public:
  StepTrap(std::string_view location, ErrorReporter& reporter)
      : location_(location), reporter_(reporter) {}

  // Runs `step` as step `line`. Returns false when it threw; the failure has
  // then been reported and the caller continues as its step table says.
  template <typename Step>
  bool Run(int line, Step&& step) {
    line_ = line;
    try {
      std::forward<Step>(step)();
      return true;
    } catch (const std::exception& failure) {
      reporter_.ReportError(failure.what(), location_, line_);
    } catch (...) {
      reporter_.ReportError("Unknown failure", location_, line_);
    }
    return false;
  }

  // Reports a failure of step `line` that was found without an exception.
  void Fail(int line, std::string_view description) {
    line_ = line;
    reporter_.ReportError(description, location_, line_);
  }

  // The number of the step in force; 0 before the first.
  int line() const { return line_; }

 private:
  std::string_view location_;
  ErrorReporter& reporter_;
  int line_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_STEP_TRAP_H_

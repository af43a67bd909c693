// pollwick. `check`, and `generate` when it needs no desktop, run here; the
// rest (the windows, collect, serve, --help) is the desktop part, loaded
// only for them. The desktop part brings Qt and the collector's libraries,
// some eighty of them, and binding them costs about 10 ms a start: a
// quarter of a 10 MB generate, and the whole of a check of a small file run
// from a script.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "generator/check_command.h"
#include "generator/command_line.h"
#include "generator/error_report.h"
#include "generator/generate_command.h"
#include "startup/desktop_main.h"

#ifdef POLLWICK_DESKTOP_MODULE
#include <dlfcn.h>
#endif

namespace {

int RunDesktop(int argc, char** argv) {
#ifdef POLLWICK_DESKTOP_MODULE
  const std::filesystem::path folder = pollwick::ExecutableFolder();
  std::filesystem::path module = folder / kDesktopModule;
  std::error_code error;
  if (!std::filesystem::exists(module, error)) {
    module = folder / ".." / "lib" / "pollwick" / kDesktopModule;
  }
  void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry =
      loaded
          ? reinterpret_cast<int (*)(int, char**)>(dlsym(loaded, kDesktopEntry))
          : nullptr;
  if (!entry) {
    const char* why = dlerror();
    pollwick::PrintReport(std::cerr, std::string("cannot load ") +
                                         module.string() + ": " +
                                         (why ? why : "no entry"));
    return 1;
  }
  return entry(argc, argv);
#else
  return PollwickDesktopMain(argc, argv);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty()) {
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == "check") {
      return pollwick::StatusOnceFlushed(pollwick::RunCheckCommand(
          rest, pollwick::StandardInput(), std::cout, std::cerr));
    }
    if (arguments[0] == "generate" && !pollwick::GenerateNeedsDesktop(rest)) {
      // Neither the desktop folder nor the browser is asked for.
      return pollwick::StatusOnceFlushed(
          pollwick::RunGenerateInProgram(rest, "", {}));
    }
  }
  return RunDesktop(argc, argv);
}

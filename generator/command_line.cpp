/*
 * Reads the program's arguments before Qt starts. A first word that names a command, --help or
 * --version picks that mode; otherwise every word must be a Qt window option or its value, or
 * UsageError names the offending word. The file also builds the combined usage text and gives a
 * standard input stream over raw reads of descriptor 0. It finds the running program's folder on
 * each platform, and turns a failed final flush of standard output into status 1.
 */
#include "generator/command_line.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <istream>
#include <streambuf>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#endif

#include "generator/error_report.h"

namespace pollwick {
namespace {

// The options that Qt's application objects take for the window, so that
// they reach Qt while anything else is refused before Qt starts. Qt reads
// "=" after the name of only a few of them.
constexpr std::string_view kQtOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qwindowgeometry",
                                                    "geometry",
                                                    "qwindowicon",
                                                    "icon",
                                                    "qwindowtitle",
                                                    "title",
                                                    "session",
                                                    "style",
                                                    "stylesheet",
                                                    "display",
                                                    "name",
                                                    "visual"};
// With "=", only these names count as Qt options: "-style=x" is one argument, while "-platform=x"
// falls through as an unknown option.
constexpr std::string_view kQtOptionsWithEquals[] = {"style", "stylesheet",
                                                     "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {
    "reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Reads descriptor 0 with the system's own call. A read that fails throws,
// which the stream turns into badbit.
class InputBuffer : public std::streambuf {
 protected:
  // A read interrupted by a signal (EINTR) is retried rather than taken as an error. Each refill
  // takes up to 64 KiB and points the get area at exactly the bytes read.
  int_type underflow() override {
    for (;;) {
#ifdef _WIN32
      const int got = _read(0, block_, sizeof block_);
#else
      const ssize_t got = ::read(0, block_, sizeof block_);
#endif
      if (got > 0) {
        setg(block_, block_, block_ + got);
        return traits_type::to_int_type(block_[0]);
      }
      if (got == 0) return traits_type::eof();
      if (errno != EINTR) throw std::ios_base::failure("read failed");
    }
  }

 private:
  char block_[64 * 1024];
};

bool Contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How many arguments from `at` one Qt option takes: 0 when `at` is none, and
// UsageError when its value is missing.
std::size_t QtOptionLength(std::span<const std::string> arguments,
                           std::size_t at) {
  std::string_view option = arguments[at];
  // A lone "-" or "--" is not an option. One or two leading dashes are stripped, so "-style" and
  // "--style" match alike.
  if (!option.starts_with('-') || option == "-" || option == "--") return 0;
  option.remove_prefix(option.starts_with("--") ? 2 : 1);
  if (const std::size_t equals = option.find('=');
      equals != std::string_view::npos) {
    return Contains(kQtOptionsWithEquals, option.substr(0, equals)) ? 1 : 0;
  }
  if (Contains(kQtFlags, option)) return 1;
  if (!Contains(kQtOptionsWithValue, option)) return 0;
  // A value-taking option counts together with the next argument: {"-platform", "xcb"} gives 2. As
  // the last argument it throws instead.
  if (at + 1 < arguments.size()) return 2;
  throw UsageError("option '" + arguments[at] + "' needs a value");
}

}  // namespace

Invocation ReadCommandLine(std::span<const std::string> arguments,
                           std::span<const Command> commands) {
  using Kind = Invocation::Kind;
  // No arguments at all opens the window.
  if (arguments.empty()) return {Kind::kWindow};
  const std::string_view first = arguments[0];
  for (const Command& command : commands) {
    // A command name as the first word leaves the remaining words for that command to read.
    if (first == command.table.name) return {Kind::kCommand, &command};
  }
  if (first == "--help" || first == "-h") {
    // --help or --version followed by more words reaches the throw at the end.
    if (arguments.size() == 1) return {Kind::kHelp};
  } else if (first == "--version") {
    if (arguments.size() == 1) return {Kind::kVersion};
  } else {
    // Skips each Qt option with its value. The first other word throws, so reaching kWindow means
    // every word was a Qt option.
    for (std::size_t at = 0; at < arguments.size();) {
      const std::size_t length = QtOptionLength(arguments, at);
      if (length > 0) {
        at += length;
        continue;
      }
      const std::string& word = arguments[at];
      // A help, version or command word anywhere but first gets a message saying it must lead.
      const bool first_word =
          word == "--help" || word == "-h" || word == "--version" ||
          std::any_of(commands.begin(), commands.end(),
                      [&](const Command& c) { return word == c.table.name; });
      if (first_word) throw UsageError("'" + word + "' must come first");
      throw UsageError(
          (word.starts_with('-') ? "unknown option '" : "unknown command '") +
          word + "'");
    }
    return {Kind::kWindow};
  }
  throw UsageError("'" + std::string(first) + "' takes no further arguments");
}

std::string Usage(std::span<const Command> commands) {
  std::string usage =
      "usage: pollwick [-platform NAME] [-style NAME] [other Qt options]\n"
      "         opens the survey window\n"
      "       pollwick --help | --version\n";
  // Each command's own usage, its "usage: " turned into an indent so that
  // its continuation lines stay aligned.
  constexpr std::string_view kLead = "usage: ";
  for (const Command& command : commands) {
    const std::string own = CommandUsage(command.table);
    std::string_view lines = own;
    // A command usage beginning "usage: pollwick check" becomes seven spaces and then "pollwick
    // check".
    if (lines.starts_with(kLead)) {
      usage.append(kLead.size(), ' ');
      lines.remove_prefix(kLead.size());
    }
    usage += lines;
  }
  return usage;
}

std::istream& StandardInput() {
  // Function-local statics are built on first call and shared by every caller, so bytes already
  // buffered are not lost between calls.
  static InputBuffer buffer;
  static std::istream input(&buffer);
  return input;
}

std::string ExecutableFolder() {
  std::error_code error;
#ifdef _WIN32
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, std::size(path));
  // The path is built from the returned length; a length of 0 gives an empty path, and so ".".
  std::filesystem::path program(std::wstring(path, length));
#elif defined(__APPLE__)
  char path[4096];
  std::uint32_t size = sizeof path;
  std::filesystem::path program =
      _NSGetExecutablePath(path, &size) == 0 ? path : "";
  program = std::filesystem::canonical(program, error);
#else
  std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error);
#endif
  // Any error, or an empty path, falls back to the current folder ".".
  if (error || program.empty()) return ".";
  return program.parent_path().string();
}

int StatusOnceFlushed(int status) {
  // A nonzero status is kept even if the flush fails; only a run that would report success turns
  // into 1.
  if (!std::cout.flush() && status == 0) {
    PrintReport(std::cerr, "standard output could not be written");
    return 1;
  }
  return status;
}

}  // namespace pollwick

// The program's command line, read before any Qt object exists: the commands
// never meet Qt's own option handling, and a wrong word never needs a display
// to be told so.
#ifndef POLLWICK_GENERATOR_COMMAND_LINE_H_
#define POLLWICK_GENERATOR_COMMAND_LINE_H_

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generator/option_reader.h"

namespace pollwick {

// A command such as `pollwick generate`: it runs with the arguments that
// follow its name and returns the exit status.
struct Command {
  const CommandOptions& table;  // its name and options
  int (*run)(const std::vector<std::string>& arguments);
};

// What the words after the program's name ask for.
struct Invocation {
  enum class Kind { kWindow, kHelp, kVersion, kCommand };
  Kind kind;
  const Command* command = nullptr;  // kCommand
};

// Throws UsageError for words that are neither a command nor Qt's options.
Invocation ReadCommandLine(std::span<const std::string> arguments,
                           std::span<const Command> commands);

// The usage of the window and of every command, for --help and misuse.
std::string Usage(std::span<const Command> commands);

// The folder that holds the running program, found without Qt.
std::string ExecutableFolder();

// Standard input as a stream whose failed reads set badbit: std::cin takes a
// read that fails (a folder, a closed descriptor) for the end of the text.
std::istream& StandardInput();

// `status`, or 1 with one line on standard error when what the run printed
// on standard output did not arrive (a full disk, a closed pipe).
int StatusOnceFlushed(int status);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_COMMAND_LINE_H_

// `pollwick generate`: the generation run from the command line, with no
// window system. Failed steps go to standard error, the page's path to
// standard output.
#ifndef POLLWICK_GENERATOR_GENERATE_COMMAND_H_
#define POLLWICK_GENERATOR_GENERATE_COMMAND_H_

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "generator/option_reader.h"

namespace pollwick {

// What the command takes from the process around it.
struct CommandEnvironment {
  std::string program_folder;  // where the sample's picture is looked for
  std::string desktop_folder;  // the sample's output folder
  std::optional<std::string> source_date_epoch;  // the variable, when set
  std::istream& input;                           // for --questions -
  std::ostream& output;
  std::ostream& errors;
  // Hands a page to the default browser, with a working folder; --open only.
  using OpenPage =
      std::function<void(const std::string& page, const std::string& folder)>;
  OpenPage open_page;
};

// Exit statuses.
inline constexpr int kAllStepsDone = 0;
inline constexpr int kSomeStepFailed = 1;  // kUsageError for misuse

// Runs the command with the arguments that follow "generate".
int RunGenerateCommand(const std::vector<std::string>& arguments,
                       const CommandEnvironment& environment);

// The same as the program runs it: this program's folder, the standard
// streams and SOURCE_DATE_EPOCH; a signal leaves no temporary page behind,
// and a file size limit fails a write instead of killing the run.
int RunGenerateInProgram(const std::vector<std::string>& arguments,
                         std::string desktop_folder,
                         CommandEnvironment::OpenPage open_page);

// Whether the run needs the desktop: to open the browser (--open) or to
// write into the desktop folder (--sample without --output). False for a
// misuse or --help, which the run reports without it.
bool GenerateNeedsDesktop(const std::vector<std::string>& arguments);

extern const CommandOptions kGenerateCommand;

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_GENERATE_COMMAND_H_

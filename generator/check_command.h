// `pollwick check [FILE|-]`: the markup lines that would lose answers, one
// per line in the form that editors and CI read:
//
//   FILE:LINE:COLUMN: warning: MESSAGE [code]
#ifndef POLLWICK_GENERATOR_CHECK_COMMAND_H_
#define POLLWICK_GENERATOR_CHECK_COMMAND_H_

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "generator/option_reader.h"

namespace pollwick {

extern const CommandOptions kCheckCommand;

// Exit statuses besides kUsageError, which also stands for a file that
// cannot be read.
inline constexpr int kMarkupClean = 0;
inline constexpr int kMarkupFindings = 1;

// Runs the command with the arguments that follow "check". Reads the file,
// or standard input for "-" or no file, in one pass; writes no page.
int RunCheckCommand(const std::vector<std::string>& arguments,
                    std::istream& input, std::ostream& output,
                    std::ostream& errors);

// Writes the findings of a whole questions text to `out` under the name
// `file`, and returns how many there were.
std::size_t PrintFindings(std::string_view questions, std::string_view file,
                          std::ostream& out);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_CHECK_COMMAND_H_

// Every command's options, read from one table per command. The same table
// gives the command's usage, its --help and its misuse report, so what the
// command reads and what it says it reads cannot drift apart.
//
//   pollwick COMMAND --help         the usage on standard output, exit 0
//   pollwick COMMAND <misuse>       "pollwick COMMAND: MESSAGE", then the
//                                   usage, on standard error, exit 2
#ifndef POLLWICK_GENERATOR_OPTION_READER_H_
#define POLLWICK_GENERATOR_OPTION_READER_H_

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

// The exit status of every misuse.
inline constexpr int kUsageError = 2;

// A word on the command line that the command cannot take. The message is
// one line and does not name the command: the report adds it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionRow {
  std::string_view name;   // with its dashes: "--title"
  std::string_view value;  // what the usage calls its value; empty: a switch
  bool repeats = false;    // each use adds a value, shown as "[...]..."
  bool hidden = false;     // read, but left out of usage: for tests only
};

struct CommandOptions {
  std::string_view name;  // "generate"
  std::span<const OptionRow> options = {};
  std::string_view operands = {};  // as the usage shows them: "[FILE|-]"
  std::string_view operand = {};   // one of them, for messages: "FILE"
  std::size_t min_operands = 0;
  std::size_t max_operands = 0;
  std::string_view notes = {};  // indented lines below the usage line
  std::string_view help = {};   // what only `COMMAND --help` adds
};

// What a command line gave, by the table it was read with.
class OptionValues {
 public:
  explicit OptionValues(const CommandOptions& table) : table_(&table) {}

  // The values of `option` in the order given; a switch given has one empty
  // value. `option` must be in the table (std::logic_error otherwise).
  const std::vector<std::string>& All(std::string_view option) const;
  bool Given(std::string_view option) const { return !All(option).empty(); }
  // The last value given, or null: a later use overrides an earlier one.
  const std::string* Last(std::string_view option) const;

  const std::vector<std::string>& operands() const { return operands_; }
  bool help() const { return help_; }

 private:
  friend OptionValues ReadOptions(const CommandOptions&,
                                  std::span<const std::string>);
  const CommandOptions* table_;
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  std::vector<std::string> operands_;
  bool help_ = false;
};

// Reads `arguments` (those after the command's name) by `table`. Options take
// their value as the next word or after "=" ("--title=x"); "-" alone is an
// operand. --help or -h anywhere asks for help, and then the operands are
// not counted. Throws UsageError.
OptionValues ReadOptions(const CommandOptions& table,
                         std::span<const std::string> arguments);

// "usage: pollwick NAME OPERANDS [--option VALUE]...", wrapped below 80
// columns, then the notes. Hidden options are left out.
std::string CommandUsage(const CommandOptions& table);

// Writes "pollwick COMMAND: MESSAGE" ("pollwick: MESSAGE" for an empty
// command), the message on one line, then `usage`.
void ReportMisuse(std::ostream& errors, std::string_view command,
                  std::string_view message, std::string_view usage);

// Reads `arguments` by `table` and hands them to `run`, returning its status.
// Help goes to `output` with status 0. A UsageError from the reader or from
// `run` is reported on `errors` with status kUsageError, so `run` may throw
// one only before it has done anything.
int RunWithOptions(const CommandOptions& table,
                   std::span<const std::string> arguments, std::ostream& output,
                   std::ostream& errors,
                   const std::function<int(const OptionValues&)>& run);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_OPTION_READER_H_

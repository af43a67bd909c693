/*
 * Reads a command's words against its table of option rows, collecting each option's values under
 * the table's spelling of its name and every other word as an operand, then checks the operand
 * count. The same table builds the usage text, so what is read and what is shown come from one
 * place. RunWithOptions chains the steps: read, print help or call `run`, and turn any UsageError
 * into a report with status kUsageError. OptionValues keeps a pointer to the table, so the table
 * must outlive the values read with it.
 */
#include "generator/option_reader.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "generator/error_report.h"

namespace pollwick {
namespace {

// The wrap test uses ">=", so no usage line reaches 80 columns.
constexpr std::size_t kUsageWidth = 80;

const OptionRow* Find(const CommandOptions& table, std::string_view name) {
  const auto found = std::find_if(
      table.options.begin(), table.options.end(),
      [&](const OptionRow& option) { return option.name == name; });
  return found == table.options.end() ? nullptr : &*found;
}

// {"--title", "TEXT", repeats} gives "[--title TEXT]..."; a switch "--quiet" gives "[--quiet]".
std::string Shown(const OptionRow& option) {
  std::string shown = "[" + std::string(option.name);
  if (!option.value.empty()) shown += " " + std::string(option.value);
  shown += option.repeats ? "]..." : "]";
  return shown;
}

// The operand count against the table, once every word is read.
void CheckOperands(const CommandOptions& table,
                   const std::vector<std::string>& operands) {
  // The maximum is checked first. With max 1 and operands {"a", "b"} the message names "b", the
  // first extra one; a table taking none calls the first operand an unknown argument.
  if (operands.size() > table.max_operands) {
    if (table.max_operands == 0) {
      throw UsageError("unknown argument '" + operands.front() + "'");
    }
    throw UsageError("one " + std::string(table.operand) + " only, not also '" +
                     operands[table.max_operands] + "'");
  }
  if (operands.size() < table.min_operands) {
    throw UsageError("no " + std::string(table.operand) + " given");
  }
}

}  // namespace

const std::vector<std::string>& OptionValues::All(
    std::string_view option) const {
  // Static, so the reference returned for an option never given stays valid.
  static const std::vector<std::string> kNone;
  // A name missing from the table throws logic_error, not UsageError, so RunWithOptions does not
  // turn it into a usage report.
  if (!Find(*table_, option)) {
    throw std::logic_error("no option " + std::string(option) + " in " +
                           std::string(table_->name) + "'s table");
  }
  const auto found = values_.find(option);
  return found == values_.end() ? kNone : found->second;
}

const std::string* OptionValues::Last(std::string_view option) const {
  const std::vector<std::string>& values = All(option);
  return values.empty() ? nullptr : &values.back();
}

OptionValues ReadOptions(const CommandOptions& table,
                         std::span<const std::string> arguments) {
  OptionValues values(table);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view word = arguments[i];
    // Help is recorded and reading goes on, so a later unknown option still throws.
    if (word == "--help" || word == "-h") {
      values.help_ = true;
      continue;
    }
    // A lone "-" is an operand, but "-5" is looked up as an option.
    if (!word.starts_with('-') || word == "-") {
      values.operands_.push_back(arguments[i]);
      continue;
    }
    std::optional<std::string> value;
    // Only long options split at "=": "--title=x" gives "--title" and "x", while "-t=x" is looked
    // up whole.
    if (const std::size_t equals = word.find('=');
        word.starts_with("--") && equals != std::string_view::npos) {
      value = std::string(word.substr(equals + 1));
      word = word.substr(0, equals);
    }
    const OptionRow* option = Find(table, word);
    if (!option) throw UsageError("unknown option '" + arguments[i] + "'");
    const std::string name(option->name);
    // A switch stores one empty value, so Given() is true for it.
    if (option->value.empty()) {
      if (value) throw UsageError("option " + name + " takes no value");
      value.emplace();
    } else if (!value) {
      // The next word is taken whatever it is: "--title --help" sets the title to "--help".
      if (i + 1 == arguments.size()) {
        throw UsageError("option " + name + " needs a value");
      }
      value = arguments[++i];
    }
    values.values_[name].push_back(std::move(*value));
  }
  // With help asked, missing or extra operands are not reported.
  if (!values.help_) CheckOperands(table, values.operands_);
  return values;
}

std::string CommandUsage(const CommandOptions& table) {
  std::string usage = "usage: pollwick " + std::string(table.name);
  // Continuation lines are padded so their items start just after "usage: pollwick NAME".
  const std::size_t indent = usage.size() + 1;
  std::size_t line_start = 0;
  const auto add = [&](const std::string& item) {
    // The length counts from the current line's start. A line of 70 characters plus a space and
    // "[--title TEXT]" (14) reaches 85, so the item moves to a new line.
    if (usage.size() - line_start + 1 + item.size() >= kUsageWidth) {
      usage += '\n';
      line_start = usage.size();
      usage.append(indent - 1, ' ');
    }
    usage += ' ';
    usage += item;
  };
  if (!table.operands.empty()) add(std::string(table.operands));
  for (const OptionRow& option : table.options) {
    if (!option.hidden) add(Shown(option));
  }
  usage += '\n';
  usage += table.notes;
  return usage;
}

void ReportMisuse(std::ostream& errors, std::string_view command,
                  std::string_view message, std::string_view usage) {
  // An empty command goes through PrintReport; otherwise the message is passed through OneLine
  // after the command prefix.
  if (command.empty()) {
    PrintReport(errors, message);
  } else {
    errors << "pollwick " << command << ": " << OneLine(message) << '\n';
  }
  errors << usage;
}

int RunWithOptions(const CommandOptions& table,
                   std::span<const std::string> arguments, std::ostream& output,
                   std::ostream& errors,
                   const std::function<int(const OptionValues&)>& run) {
  try {
    // `run` is called inside the try, so a UsageError it throws is reported like a reading error.
    const OptionValues values = ReadOptions(table, arguments);
    if (values.help()) {
      output << CommandUsage(table) << table.help;
      return 0;
    }
    return run(values);
  } catch (const UsageError& error) {
    ReportMisuse(errors, table.name, error.what(), CommandUsage(table));
    return kUsageError;
  }
}

}  // namespace pollwick

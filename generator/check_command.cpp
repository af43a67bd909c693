#include "generator/check_command.h"

#include <istream>
#include <ostream>

#include "generator/error_report.h"
#include "generator/file_system.h"
#include "generator/finding_printer.h"
#include "generator/generate_command.h"
#include "generator/line_breaks.h"
#include "generator/markup_check.h"

namespace pollwick {

const char kCheckUsage[] =
    "usage: pollwick check [FILE|-]\n"
    "         lists the lines of the question markup in FILE (standard input\n"
    "         for - or no FILE) that would lose answers, one per line as\n"
    "         FILE:LINE:COLUMN: warning: MESSAGE [code]; exits 0 when there\n"
    "         are none, 1 when there are, 2 when FILE cannot be read\n";

namespace {

int Misuse(const std::string& complaint, std::ostream& errors) {
  PrintReport(errors, complaint);
  errors << kCheckUsage;
  return kUsageError;
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& arguments,
                    std::istream& input, std::ostream& output,
                    std::ostream& errors) {
  if (arguments.size() == 1 &&
      (arguments[0] == "--help" || arguments[0] == "-h")) {
    output << kCheckUsage;
    return kMarkupClean;
  }
  if (arguments.size() > 1) {
    return Misuse(
        "check takes one FILE, not " + std::to_string(arguments.size()),
        errors);
  }
  const std::string file = arguments.empty() ? "-" : arguments[0];
  if (file.starts_with('-') && file != "-") {
    return Misuse("unknown option '" + file + "'", errors);
  }

  FindingPrinter printer(file == "-" ? "<stdin>" : file, output);
  MarkupChecker checker(
      [&printer](const MarkupFinding& finding) { printer.Print(finding); });
  LineCutter lines;
  const auto check = [&checker](std::string_view line) {
    checker.CheckLine(line);
  };
  const auto take = [&](std::string_view block) { lines.Add(block, check); };
  try {
    if (file == "-") {
      ReadStreamBlocks(input, take);
    } else {
      ReadFileBlocks(file, take);
    }
  } catch (const StepFailure& failure) {
    printer.Flush();
    PrintReport(errors, failure.what());
    return kUsageError;
  }
  lines.Finish(check);
  printer.Flush();
  output.flush();
  if (!output) {
    PrintReport(errors, "the findings could not be written");
    return kUsageError;
  }
  return printer.count() == 0 ? kMarkupClean : kMarkupFindings;
}

std::size_t PrintFindings(std::string_view questions, std::string_view file,
                          std::ostream& out) {
  FindingPrinter printer(file, out);
  CheckMarkup(questions, [&printer](const MarkupFinding& finding) {
    printer.Print(finding);
  });
  printer.Flush();
  return printer.count();
}

}  // namespace pollwick

/*
 * Runs the check command. It reads a questions file or standard input in blocks and hands each
 * block to a LineCutter, which passes lines to a MarkupChecker. The checker's findings go through
 * a FindingPrinter to the output, and the exit status comes from how many were printed.
 * PrintFindings runs the same check over a whole text held in memory.
 */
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

const CommandOptions kCheckCommand{
    .name = "check",
    .operands = "[FILE|-]",
    .operand = "FILE",
    .max_operands = 1,
    .notes =
        "         lists the lines of the question markup in FILE (standard "
        "input\n"
        "         for - or no FILE) that would lose answers, one per line as\n"
        "         FILE:LINE:COLUMN: warning: MESSAGE [code]; exits 0 when "
        "there\n"
        "         are none, 1 when there are, 2 when FILE cannot be read\n"};

namespace {

// Lists the findings of `file`, or of `input` for "-".
int Check(const std::string& file, std::istream& input, std::ostream& output,
          std::ostream& errors) {
  // Findings read from standard input carry the name "<stdin>".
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
    // Findings printed before the read failed are flushed first. The run then ends with the status
    // the notes give as 2.
    printer.Flush();
    PrintReport(errors, failure.what());
    return kUsageError;
  }
  // Finish hands the checker any text left after the last block. It must come before the final
  // flush, or the findings of an unended last line would be lost.
  lines.Finish(check);
  printer.Flush();
  output.flush();
  // A failed write of the findings also ends as a usage error, never as clean or findings.
  if (!output) {
    PrintReport(errors, "the findings could not be written");
    return kUsageError;
  }
  return printer.count() == 0 ? kMarkupClean : kMarkupFindings;
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& arguments,
                    std::istream& input, std::ostream& output,
                    std::ostream& errors) {
  return RunWithOptions(kCheckCommand, arguments, output, errors,
                        [&](const OptionValues& values) {
                          const auto& files = values.operands();
                          return Check(files.empty() ? "-" : files[0], input,
                                       output, errors);
                        });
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

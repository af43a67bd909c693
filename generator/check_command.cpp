#include "generator/check_command.h"

#include <charconv>
#include <istream>
#include <ostream>

#include "generator/error_report.h"
#include "generator/file_system.h"
#include "generator/generate_command.h"
#include "generator/line_breaks.h"
#include "generator/markup_check.h"
#include "generator/survey_markup.h"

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

constexpr std::size_t kBlockSize = 64 * 1024;

// Findings as lines of text, gathered into large writes.
class FindingPrinter {
 public:
  FindingPrinter(std::string_view file, std::ostream& out)
      : file_(OneLine(file)), out_(out) {
    buffer_.reserve(kBlockSize + 1024);
  }

  void Print(const MarkupFinding& finding) {
    ++count_;
    char number[24];
    buffer_ += file_;
    buffer_ += ':';
    buffer_.append(
        number,
        std::to_chars(number, number + sizeof number, finding.line).ptr);
    buffer_ += ':';
    buffer_.append(
        number,
        std::to_chars(number, number + sizeof number, finding.column).ptr);
    buffer_ += ": warning: ";
    buffer_ += finding.message;
    buffer_ += " [";
    buffer_ += CheckCodeName(finding.code);
    buffer_ += "]\n";
    if (buffer_.size() >= kBlockSize) Flush();
  }

  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  std::size_t count() const { return count_; }

 private:
  const std::string file_;
  std::ostream& out_;
  std::string buffer_;
  std::size_t count_ = 0;
};

// Text that arrives in blocks, cut into the lines that SplitSurveyLines
// gives for the whole text once its line breaks are made CR LF, as for
// `pollwick generate`. Only the line being cut is held.
class StreamedLines {
 public:
  explicit StreamedLines(MarkupChecker& checker) : checker_(checker) {
    pending_.reserve(2 * kBlockSize);
  }

  void Take(std::string_view block) {
    AppendCrLf(pending_, block, previous_);
    const std::size_t last = pending_.rfind("\r\n");
    if (last == std::string::npos) return;
    // Every line before the last separator is whole.
    const std::string_view whole(pending_.data(), last);
    if (whole.empty()) {
      checker_.CheckLine(whole);
    } else {
      for (std::string_view line : SplitSurveyLines(whole)) {
        checker_.CheckLine(line);
      }
    }
    pending_.erase(0, last + 2);
  }

  // The last line: what follows the last separator. An empty last line
  // tells nothing and is left out.
  void Finish() {
    if (!pending_.empty()) checker_.CheckLine(pending_);
  }

 private:
  MarkupChecker& checker_;
  std::string pending_;
  char previous_ = '\0';
};

// Lists the findings of `file`, or of `input` for "-".
int Check(const std::string& file, std::istream& input, std::ostream& output,
          std::ostream& errors) {
  FindingPrinter printer(file == "-" ? "<stdin>" : file, output);
  MarkupChecker checker(
      [&printer](const MarkupFinding& finding) { printer.Print(finding); });
  StreamedLines lines(checker);
  const auto take = [&lines](std::string_view block) { lines.Take(block); };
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
  lines.Finish();
  printer.Flush();
  output.flush();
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

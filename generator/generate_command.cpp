#include "generator/generate_command.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

#include "generator/command_line.h"
#include "generator/error_report.h"
#include "generator/file_system.h"
#include "generator/finding_printer.h"
#include "generator/generate_survey.h"
#include "generator/line_breaks.h"
#include "generator/markup_check.h"
#include "generator/sample_survey.h"
#include "generator/shipped_files.h"
#include "generator/stamp.h"
#include "generator/survey_markup.h"

namespace pollwick {
namespace {

constexpr OptionRow kOptions[] = {
    {"--sample", ""},         {"--title", "TEXT"},   {"--questions", "FILE|-"},
    {"--background", "PATH"}, {"--output", "DIR"},   {"--name", "TEXT"},
    {"--email", "TEXT"},      {"--message", "TEXT"}, {"--open", ""},
};

// The seven boxes as the command fills them, and what to do with the page.
struct Request {
  bool sample = false;
  bool open = false;
  std::optional<std::string> title, questions_file, background, output, name,
      email, message;
};

Request ReadRequest(const OptionValues& values) {
  const auto last = [&](std::string_view option) {
    const std::string* value = values.Last(option);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  };
  return {.sample = values.Given("--sample"),
          .open = values.Given("--open"),
          .title = last("--title"),
          .questions_file = last("--questions"),
          .background = last("--background"),
          .output = last("--output"),
          .name = last("--name"),
          .email = last("--email"),
          .message = last("--message")};
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != kPathSeparator) {
    folder += kPathSeparator;
  }
  return folder;
}

// The first findings that generate prints; `pollwick check` lists them all.
constexpr std::size_t kFindingLimit = 20;
// The most that the run's own reports wait for the markup's end: a run that
// fails every line goes on printing as it goes.
constexpr std::streamoff kHeldReportBytes = 1 << 20;

// The markup from a file, standard input or a text, cut into lines as it is
// read, each line checked as the page reads it: its findings are printed
// at once, and what the run reports waits until the markup has been read,
// so the findings come first, as from a check of the whole markup before
// the run. Reports beyond kHeldReportBytes go out as they come, after the
// findings of their line.
class CheckedQuestions : public MarkupSource {
 public:
  using Lines =
      std::function<void(const std::function<void(std::string_view)>& read)>;

  // `name` heads each finding; `given` is what `pollwick check` is told to
  // read to list them all.
  CheckedQuestions(Lines lines, std::string_view name, std::string given,
                   std::ostream& errors)
      : lines_(std::move(lines)),
        given_(std::move(given)),
        errors_(errors),
        printer_(name, errors, kFindingLimit),
        checker_(
            FindingSink([this](const MarkupFinding& f) { printer_.Print(f); },
                        [this] { return printer_.prints_next(); })) {}

  void ReadLines(const std::function<void(std::string_view)>& read) override {
    lines_(read);
    printer_.Flush();
    if (const std::size_t more = printer_.left_out()) {
      PrintReport(errors_, std::to_string(more) + " more findings; pollwick " +
                               "check " + given_ + " lists them all");
    }
    Release();
  }
  void Saw(std::string_view line, const LineReading& reading) override {
    checker_.Watch(line, reading);
  }

  // Prints "pollwick: TEXT" on standard error, once the markup is read.
  void Report(std::string_view text) {
    if (holding_ && held_.tellp() < kHeldReportBytes) {
      PrintReport(held_, text);
      return;
    }
    Release();
    PrintReport(errors_, text);
  }

  // The findings so far and the reports held, then nothing more is held.
  void Release() {
    printer_.Flush();
    if (holding_) errors_ << held_.str();
    holding_ = false;
    held_.str("");
  }

 private:
  Lines lines_;
  std::string given_;
  std::ostream& errors_;
  FindingPrinter printer_;
  MarkupChecker checker_;
  bool holding_ = true;
  std::ostringstream held_;
};

// The lines of a stream of blocks, read by `blocks` as they come.
CheckedQuestions::Lines CutLines(
    std::function<void(const std::function<void(std::string_view)>&)> blocks) {
  return [blocks = std::move(blocks)](
             const std::function<void(std::string_view)>& read) {
    LineCutter lines;
    blocks([&](std::string_view block) { lines.Add(block, read); });
    lines.Finish(read);
  };
}

// Failed steps on standard error, the stamp from SOURCE_DATE_EPOCH or the
// local clock, the browser only when asked for.
class CommandHost : public SurveyHost {
 public:
  CommandHost(const CommandEnvironment& environment, bool open,
              CheckedQuestions& questions)
      : environment_(environment), open_(open), questions_(questions) {}

  void ReportError(std::string_view description, std::string_view,
                   int line) override {
    ++failures_;
    questions_.Report("step " + std::to_string(line) + ": " +
                      std::string(description));
  }
  void ShowDone() override {}
  void OpenPage(const std::string& page_file,
                const std::string& working_folder) override {
    if (open_) environment_.open_page(page_file, working_folder);
  }
  StampTime Now() override {
    const auto& epoch = environment_.source_date_epoch;
    const PageStamp stamp = StampNow(epoch ? epoch->c_str() : nullptr);
    if (stamp.epoch_ignored) questions_.Report(kIgnoredSourceDateEpoch);
    return stamp.time;
  }

  int failures() const { return failures_; }

 private:
  const CommandEnvironment& environment_;
  bool open_;
  CheckedQuestions& questions_;
  int failures_ = 0;
};

// The run itself, once the options are read.
int Generate(const Request& request, const CommandEnvironment& environment) {
  std::string title, questions, background, output, message;
  if (request.sample) {
    title = kSampleTitle;
    questions = kSampleQuestions;
    background =
        ShippedFilePath(environment.program_folder, kSampleBackgroundName);
    output = WithSeparator(environment.desktop_folder);
    message = kSampleMessage;
  }
  if (request.title) title = *request.title;
  if (request.background) background = *request.background;
  if (request.output) output = WithSeparator(*request.output);
  if (request.message) message = *request.message;
  ToCrLf(message);
  // A questions file that cannot be opened stops the command before any
  // step; the markup is read while the page is written.
  CheckedQuestions::Lines lines = [&questions](const auto& read) {
    for (std::string_view line : SplitSurveyLines(questions)) read(line);
  };
  std::string_view questions_name = "<sample>";
  std::optional<InputFile> questions_file;
  if (request.questions_file == "-") {
    questions_name = "<stdin>";
    lines = CutLines([&input = environment.input](const auto& take) {
      ReadStreamBlocks(input, take);
    });
  } else if (request.questions_file) {
    questions_name = *request.questions_file;
    try {
      questions_file.emplace(*request.questions_file);
    } catch (const StepFailure& failure) {
      PrintReport(environment.errors, failure.what());
      return kUsageError;
    }
    lines = CutLines([&questions_file](const auto& take) {
      questions_file->ReadBlocks(take);
    });
  }
  CheckedQuestions checked(std::move(lines), questions_name,
                           request.questions_file.value_or(""),
                           environment.errors);

  CommandHost host(environment, request.open, checked);
  std::optional<std::string> page;
  try {
    page = GenerateSurvey(
        {title, questions, background, output, request.name.value_or(""),
         request.email.value_or(""), message},
        checked, host);
  } catch (const StepFailure& failure) {
    checked.Release();
    PrintReport(environment.errors, failure.what());
    return kUsageError;
  }
  checked.Release();  // when the run ended before its markup
  if (page) environment.output << OneLine(*page) << '\n';
  return host.failures() == 0 ? kAllStepsDone : kSomeStepFailed;
}

}  // namespace

const CommandOptions kGenerateCommand{.name = "generate", .options = kOptions};

int RunGenerateInProgram(const std::vector<std::string>& arguments,
                         std::string desktop_folder,
                         CommandEnvironment::OpenPage open_page) {
  RemoveTemporaryFileOnSignals();
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const CommandEnvironment environment{
      .program_folder = ExecutableFolder(),
      .desktop_folder = std::move(desktop_folder),
      .source_date_epoch =
          epoch ? std::optional<std::string>(epoch) : std::nullopt,
      .input = StandardInput(),
      .output = std::cout,
      .errors = std::cerr,
      .open_page = std::move(open_page),
  };
  return RunGenerateCommand(arguments, environment);
}

bool GenerateNeedsDesktop(const std::vector<std::string>& arguments) {
  try {
    const OptionValues values = ReadOptions(kGenerateCommand, arguments);
    return !values.help() &&
           (values.Given("--open") ||
            (values.Given("--sample") && !values.Given("--output")));
  } catch (const UsageError&) {
    return false;
  }
}

int RunGenerateCommand(const std::vector<std::string>& arguments,
                       const CommandEnvironment& environment) {
  return RunWithOptions(kGenerateCommand, arguments, environment.output,
                        environment.errors, [&](const OptionValues& values) {
                          return Generate(ReadRequest(values), environment);
                        });
}

}  // namespace pollwick

#include "generator/generate_command.h"

#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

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

const char kGenerateUsage[] =
    "usage: pollwick generate [--sample] [--title TEXT] [--questions FILE|-]\n"
    "                         [--background PATH] [--output DIR] [--name "
    "TEXT]\n"
    "                         [--email TEXT] [--message TEXT] [--open]\n";

namespace {

struct UsageError {
  std::string message;
};

// The seven boxes as the command fills them, and what to do with the page.
struct Request {
  bool sample = false;
  bool open = false;
  std::optional<std::string> title, questions_file, background, output, name,
      email, message;
};

Request ParseArguments(const std::vector<std::string>& arguments) {
  Request request;
  const std::pair<std::string_view, std::optional<std::string> Request::*>
      kValued[] = {
          {"--title", &Request::title},
          {"--questions", &Request::questions_file},
          {"--background", &Request::background},
          {"--output", &Request::output},
          {"--name", &Request::name},
          {"--email", &Request::email},
          {"--message", &Request::message},
      };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "--sample") {
      request.sample = true;
      continue;
    }
    if (argument == "--open") {
      request.open = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (const std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      inline_value = std::string(argument.substr(equals + 1));
      argument = argument.substr(0, equals);
    }
    bool known = false;
    for (const auto& [option, field] : kValued) {
      if (argument != option) continue;
      known = true;
      if (inline_value) {
        request.*field = std::move(*inline_value);
      } else if (i + 1 < arguments.size()) {
        request.*field = arguments[++i];
      } else {
        throw UsageError{"option " + std::string(option) + " needs a value"};
      }
    }
    if (!known) throw UsageError{"unknown argument '" + arguments[i] + "'"};
  }
  return request;
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != kPathSeparator) {
    folder += kPathSeparator;
  }
  return folder;
}

// The first findings that generate prints; `pollwick check` lists them all.
constexpr std::size_t kFindingLimit = 20;

// The markup from a file, standard input or a text, cut into lines as it is
// read, each line checked as the page reads it: its findings are printed
// before anything the page reports of it.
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
  }
  void Saw(std::string_view line, const LineReading& reading) override {
    checker_.Watch(line, reading);
  }

  // Before anything else goes to standard error.
  void FlushFindings() { printer_.Flush(); }

 private:
  Lines lines_;
  std::string given_;
  std::ostream& errors_;
  FindingPrinter printer_;
  MarkupChecker checker_;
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
    questions_.FlushFindings();
    PrintReport(environment_.errors, "step " + std::to_string(line) + ": " +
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
    if (stamp.epoch_ignored) {
      questions_.FlushFindings();
      PrintReport(environment_.errors, kIgnoredSourceDateEpoch);
    }
    return stamp.time;
  }

  int failures() const { return failures_; }

 private:
  const CommandEnvironment& environment_;
  bool open_;
  CheckedQuestions& questions_;
  int failures_ = 0;
};

}  // namespace

int RunGenerateCommand(const std::vector<std::string>& arguments,
                       const CommandEnvironment& environment) {
  if (arguments.size() == 1 &&
      (arguments[0] == "--help" || arguments[0] == "-h")) {
    environment.output << kGenerateUsage;
    return kAllStepsDone;
  }
  Request request;
  try {
    request = ParseArguments(arguments);
  } catch (const UsageError& error) {
    PrintReport(environment.errors, error.message);
    environment.errors << kGenerateUsage;
    return kUsageError;
  }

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
    checked.FlushFindings();
    PrintReport(environment.errors, failure.what());
    return kUsageError;
  }
  if (page) environment.output << OneLine(*page) << '\n';
  return host.failures() == 0 ? kAllStepsDone : kSomeStepFailed;
}

}  // namespace pollwick

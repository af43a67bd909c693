#include "generator/generate_command.h"

#include <istream>
#include <ostream>
#include <string_view>

#include "generator/check_command.h"
#include "generator/error_report.h"
#include "generator/file_system.h"
#include "generator/generate_survey.h"
#include "generator/line_breaks.h"
#include "generator/sample_survey.h"
#include "generator/shipped_files.h"
#include "generator/stamp.h"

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

// The questions file, or standard input for "-", in CR LF lines.
std::string ReadQuestions(const std::string& file, std::istream& input) {
  if (file != "-") return ReadTextFile(file);
  std::string text;
  char previous = '\0';
  ReadStreamBlocks(input, [&](std::string_view block) {
    AppendCrLf(text, block, previous);
  });
  return text;
}

// Failed steps on standard error, the stamp from SOURCE_DATE_EPOCH or the
// local clock, the browser only when asked for.
class CommandHost : public SurveyHost {
 public:
  CommandHost(const CommandEnvironment& environment, bool open)
      : environment_(environment), open_(open) {}

  void ReportError(std::string_view description, std::string_view,
                   int line) override {
    ++failures_;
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
      PrintReport(environment_.errors, kIgnoredSourceDateEpoch);
    }
    return stamp.time;
  }

  int failures() const { return failures_; }

 private:
  const CommandEnvironment& environment_;
  bool open_;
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
  if (request.questions_file) {
    try {
      questions = ReadQuestions(*request.questions_file, environment.input);
    } catch (const StepFailure& failure) {
      PrintReport(environment.errors, failure.what());
      return kUsageError;
    }
  }

  // Lines that would lose answers are told first; the page is written all
  // the same.
  std::string_view questions_name = "<sample>";
  if (request.questions_file == "-") {
    questions_name = "<stdin>";
  } else if (request.questions_file) {
    questions_name = *request.questions_file;
  }
  PrintFindings(questions, questions_name, environment.errors);

  CommandHost host(environment, request.open);
  const auto page = GenerateSurvey(
      {title, questions, background, output, request.name.value_or(""),
       request.email.value_or(""), message},
      host);
  if (page) environment.output << OneLine(*page) << '\n';
  return host.failures() == 0 ? kAllStepsDone : kSomeStepFailed;
}

}  // namespace pollwick

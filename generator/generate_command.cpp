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

}  // namespace

const CommandOptions kGenerateCommand{.name = "generate", .options = kOptions};

int RunGenerateCommand(const std::vector<std::string>& arguments,
                       const CommandEnvironment& environment) {
  return RunWithOptions(kGenerateCommand, arguments, environment.output,
                        environment.errors, [&](const OptionValues& values) {
                          return Generate(ReadRequest(values), environment);
                        });
}

}  // namespace pollwick

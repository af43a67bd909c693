#include "generator/check_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "generator/file_system.h"
#include "generator/generate_command.h"
#include "generator/generate_survey.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::WriteFile;

// The first line where two outputs part, or nothing when they agree.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream got_lines(got), want_lines(want);
  std::string a, b;
  for (int n = 1;; ++n) {
    const bool more_got = static_cast<bool>(std::getline(got_lines, a));
    const bool more_want = static_cast<bool>(std::getline(want_lines, b));
    if (!more_got && !more_want) return "";
    if (more_got != more_want || a != b) {
      return "line " + std::to_string(n) + ": got " +
             (more_got ? a : "nothing") + "\nwanted " +
             (more_want ? b : "nothing");
    }
  }
}

class CheckCommandTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    output_.str("");
    errors_.str("");
    input_.clear();
    input_.seekg(0);
    return RunCheckCommand(arguments, input_, output_, errors_);
  }

  TempFolder folder_;
  std::istringstream input_;
  std::ostringstream output_, errors_;
};

TEST_F(CheckCommandTest, MisuseAndUnreadableFilesExitWithTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::string lead, complaint;
  } cases[] = {
      // Misuse names the command; a file that cannot be read does not.
      {{"--bogus"}, "pollwick check: ", "unknown option '--bogus'"},
      {{"a.txt", "b.txt"},
       "pollwick check: ",
       "one FILE only, not also 'b.txt'"},
      {{folder_ / "none.txt"}, "pollwick: ", "No such file or directory"},
      {{folder_.folder()}, "pollwick: ", "It is a folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), kUsageError) << c.complaint;
    EXPECT_THAT(errors_.str(), StartsWith(c.lead));
    EXPECT_THAT(errors_.str(), HasSubstr(c.complaint));
    EXPECT_EQ(output_.str(), "");
  }
  EXPECT_EQ(Run({"--help"}), kMarkupClean);
  EXPECT_THAT(output_.str(), StartsWith("usage: pollwick check [FILE|-]\n"));
}

// Text read in blocks gives the findings of the whole text read at once,
// also where a CR LF pair, an empty line or a lone CR meets a block's edge
// and where a line is longer than a block.
TEST_F(CheckCommandTest, BlocksGiveWhatTheWholeTextGives) {
  const char* const kLines[] = {
      "[1] Q\n", "[r] a) x\n", "[r] a) y\r\n", "[c] b\r\n",     "  [2] R\n",
      "[\n",     "[s]\n",      "[s]\r\n",      "plain\rtext\n", "\n"};
  std::string text;
  const auto fill_to = [&](std::size_t at) {
    for (int i = 0; text.size() + 16 < at; ++i) text += kLines[i % 10];
    text += "[r] ";
    text.append(at - text.size(), 'z');
  };
  constexpr std::size_t kBlock = 64 * 1024;
  fill_to(kBlock - 1);
  text += "\r\n[1] after a pair cut in two\n";
  fill_to(2 * kBlock - 2);
  // An empty line, then a line longer than a block.
  text += "\r\n\r\n[r] " + std::string(kBlock + 100, 'y') + "\n[1] after\n";
  fill_to(4 * kBlock);
  text += "\n[1] after a lone LF\n";
  fill_to(5 * kBlock - 1);
  text += "\r[r] a) lone CR\n[x] last";

  const std::string file = folder_ / "q.txt";
  WriteFile(file, text);
  std::ostringstream whole;
  const std::size_t count = PrintFindings(ReadTextFile(file), file, whole);
  ASSERT_GT(count, 1000u);
  // The last line, with no break after it, is checked too.
  EXPECT_THAT(whole.str(), EndsWith("[ignored-line]\n"));

  EXPECT_EQ(Run({file}), kMarkupFindings);
  EXPECT_EQ(FirstDifference(output_.str(), whole.str()), "");

  input_.str(text);
  EXPECT_EQ(Run({"-"}), kMarkupFindings);
  std::ostringstream named;
  PrintFindings(ReadTextFile(file), "<stdin>", named);
  EXPECT_EQ(FirstDifference(output_.str(), named.str()), "");

  // generate cuts the same lines as it reads the file: its page is the page
  // of the whole text, and its findings begin as check's do.
  TempFolder streamed, whole_text;
  std::ostringstream page_path, findings;
  const CommandEnvironment environment{
      .program_folder = "",
      .desktop_folder = "",
      .source_date_epoch = "1767225600",  // 2026-01-01 00:00:00
      .input = input_,
      .output = page_path,
      .errors = findings,
      .open_page = [](const std::string&, const std::string&) {},
  };
  EXPECT_EQ(RunGenerateCommand({"--questions", file, "--output", streamed / "",
                                "--background", "none.gif"},
                               environment),
            kSomeStepFailed);  // the lone "[" lines
  testing::RecordingHost host;
  host.clock = {0, 0, 0, 1, 1, 2026};
  const std::string questions = ReadTextFile(file);
  GenerateSurvey({"", questions, "none.gif", whole_text / "", "", "", ""},
                 host);
  EXPECT_EQ(FirstDifference(ReadFile(streamed / "noname.htm"),
                            ReadFile(whole_text / "noname.htm")),
            "");
  // The same failed steps, and the first 20 findings, among them.
  std::vector<int> steps;
  std::string first_findings, first_checked;
  std::istringstream generated(findings.str()), checked(whole.str());
  for (std::string line; std::getline(generated, line);) {
    if (line.starts_with("pollwick: step ")) {
      steps.push_back(std::stoi(line.substr(15)));
    } else if (!line.starts_with("pollwick: ")) {
      first_findings += line + "\n";
    }
  }
  for (std::string line; std::getline(checked, line) &&
                         first_checked.size() < first_findings.size();) {
    first_checked += line + "\n";
  }
  EXPECT_EQ(steps, host.Lines());
  EXPECT_EQ(FirstDifference(first_findings, first_checked), "");
  EXPECT_THAT(findings.str(), HasSubstr(" more findings; pollwick check " +
                                        file + " lists them all\n"));
}

}  // namespace
}  // namespace pollwick

/*
 * Drives RunGenerateCommand with argument lists and checks the exit code, the two output streams
 * and the files written. The fixture builds a fresh CommandEnvironment on each run from its own
 * temporary folders, a SOURCE_DATE_EPOCH value, string streams and a callback that records
 * page-open requests. Standard output receives the written page's path. Standard error receives
 * markup findings first, then step reports, or the usage text on misuse. With "--questions -", the
 * questions are read from the input stream.
 */
#include "generator/generate_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::WriteFile;

class GenerateCommandTest : public ::testing::Test {
 protected:
  // Rebuilding the environment on each call means that changes to epoch_ or input_ between runs
  // take effect.
  int Run(std::vector<std::string> arguments) {
    const CommandEnvironment environment{
        .program_folder = program_ / "",
        .desktop_folder = desktop_ / "",
        .source_date_epoch = epoch_,
        .input = input_,
        .output = output_,
        .errors = errors_,
        .open_page =
            [this](const std::string& page, const std::string& folder) {
              // Records the request as "page in folder" rather than opening anything.
              opened_.push_back(page + " in " + folder);
            },
    };
    return RunGenerateCommand(arguments, environment);
  }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(errors_.str());
    // Splits the captured errors at each LF, dropping the LFs.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempFolder program_, desktop_, out_;
  std::optional<std::string> epoch_ = "1767225600";  // 2026-01-01 00:00 UTC
  std::istringstream input_;
  std::ostringstream output_, errors_;
  std::vector<std::string> opened_;
};

TEST_F(GenerateCommandTest, UsageErrorsExitWithTwo) {
  // The cases are an unknown option, an option missing its value, a stray word, "--output" given
  // no value, and a short "-t". Each must exit with kUsageError, print the usage and write
  // nothing.
  const std::vector<std::string> cases[] = {
      {"--bogus"}, {"--title"}, {"extra"}, {"--sample", "--output"},
      {"-t", "x"},
  };
  for (const auto& arguments : cases) {
    // Cleared per case, so that each case's own usage text is what gets found.
    errors_.str("");
    EXPECT_EQ(Run(arguments), kUsageError) << arguments[0];
    EXPECT_THAT(errors_.str(), HasSubstr("usage: pollwick generate"));
  }
  EXPECT_THAT(out_.Names(), IsEmpty());
  EXPECT_EQ(output_.str(), "");
}

TEST_F(GenerateCommandTest, HelpGoesToStandardOutput) {
  // Help counts as success and goes to output, not to errors.
  EXPECT_EQ(Run({"--help"}), kAllStepsDone);
  EXPECT_THAT(output_.str(), StartsWith("usage: pollwick generate"));
}

TEST_F(GenerateCommandTest, SampleUsesTheProgramPictureAndTheDesktop) {
  WriteFile(program_ / "background.gif", "GIF89a");
  // Without "--output", the page goes to the desktop folder under the sample title. The picture is
  // copied there from the program folder, and without "--open" nothing is opened.
  EXPECT_EQ(Run({"--sample"}), kAllStepsDone);
  const std::string page = desktop_ / "My Product Survey.htm";
  EXPECT_EQ(output_.str(), page + "\n");
  EXPECT_EQ(errors_.str(), "");
  EXPECT_THAT(ReadFile(page),
              HasSubstr("name=\"00:00:00|01-01-2026\" value=\"FINISHED\""));
  EXPECT_EQ(ReadFile(desktop_ / "background.gif"), "GIF89a");
  EXPECT_THAT(opened_, IsEmpty());
}

TEST_F(GenerateCommandTest, OptionsOverrideTheSample) {
  WriteFile(program_ / "background.gif", "GIF89a");
  const std::string folder = out_ / "";
  // The folder is given without its trailing separator, yet the page lands inside it, so the
  // command supplies the separator. "--title=Mine" shows the joined form of an option.
  EXPECT_EQ(Run({"--sample", "--title=Mine", "--output",
                 folder.substr(0, folder.size() - 1), "--name", "Ann",
                 "--email", "a@b.example", "--message", "one\ntwo", "--open"}),
            kAllStepsDone);
  const std::string page = ReadFile(out_ / "Mine.htm");
  EXPECT_THAT(page, HasSubstr("<title>Mine</title>"));
  EXPECT_THAT(page, HasSubstr("value=\"Ann\"></p>"));
  EXPECT_THAT(page, HasSubstr("value=\"a@b.example\"></p>"));
  EXPECT_THAT(page, HasSubstr("<p>one</p></p>two</p>\r\n"));
  EXPECT_THAT(opened_, ElementsAre(out_ / "Mine.htm" + " in " + folder));
}

TEST_F(GenerateCommandTest, QuestionsComeFromAFileOrStandardInput) {
  // Mixed LF and CR LF breaks. From the checks below, "[s]" gives a text input and "[l]" gives a
  // textarea.
  WriteFile(out_ / "q.txt", "[1] First\n[s]\r\n[2] Second\n[l]\n");
  const std::string folder = out_ / "";
  EXPECT_EQ(Run({"--questions", out_ / "q.txt", "--output", folder,
                 "--background", "none.gif"}),
            kAllStepsDone);
  const std::string from_file = ReadFile(out_ / "noname.htm");
  EXPECT_THAT(from_file,
              HasSubstr("<p>1)  First<br>\r\n<br>\r\n<input type=\"text\""));
  EXPECT_THAT(from_file, HasSubstr("<p>2)  Second<br>"));
  EXPECT_THAT(from_file, HasSubstr("<textarea name=\"2\""));

  // Standard input is read to its end, however many blocks it takes.
  input_.str(std::string(200 * 1024, '\n') +
             "[1] First\n[s]\r\n[2] Second\n[l]\n");
  EXPECT_EQ(
      Run({"--questions", "-", "--output", folder, "--background", "none.gif"}),
      kAllStepsDone);
  // The same questions must give the identical page from stdin as from the file, since the leading
  // empty lines add nothing.
  EXPECT_EQ(ReadFile(out_ / "noname.htm"), from_file);
}

// Markup that would lose answers is told before the run, which writes the
// page as it would have all the same.
TEST_F(GenerateCommandTest, FindingsComeFirstAndChangeNothing) {
  const std::string questions = out_ / "q.txt";
  WriteFile(questions, "[1] Q\n[r] a) Yes\n[r] a) No\n");
  const std::string folder = out_ / "";
  EXPECT_EQ(Run({"--questions", questions, "--output", folder, "--background",
                 "none.gif"}),
            kAllStepsDone);
  EXPECT_THAT(ErrorLines(),
              ElementsAre(questions + ":3:4: warning: radio answer repeats the "
                                      "tag \" a)\" of line 2: both send the "
                                      "same value, so the results cannot tell "
                                      "them apart [duplicate-answer]"));
  // Findings are warnings: the page is still written and its path printed.
  EXPECT_EQ(output_.str(), out_ / "noname.htm" + "\n");
  const std::string page = ReadFile(out_ / "noname.htm");
  EXPECT_THAT(page, HasSubstr("value=\" a)\"> a) Yes<br>\r\n"
                              "<input type=\"radio\" name=\"1\" "
                              "value=\" a)\"> a) No<br>"));

  // Read once, the markup's findings still come before the run's reports,
  // those of the lines before them too.
  input_.str("[1] Q\n[r] a) Yes\n[r] a) No\n[\n");
  errors_.str("");
  EXPECT_EQ(Run({"--questions", "-", "--output", out_ / "missing"}),
            kSomeStepFailed);
  const auto lines = ErrorLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(lines[0], StartsWith("<stdin>:3:4: warning: "));
  EXPECT_THAT(lines[1], StartsWith("<stdin>:4:1: warning: "));
  EXPECT_THAT(lines[2], StartsWith("pollwick: step 102: "));
  EXPECT_THAT(lines[3], StartsWith("pollwick: step 116: "));
}

// Nobody reads a million warnings: generate prints the first 20 and one line
// with how many more there are, naming the file as it was given.
TEST_F(GenerateCommandTest, FindingsStopAtTwentyAndTheRestAreCounted) {
  const std::string file = out_ / "q.txt";
  const struct {
    std::size_t findings;
    // Holds the path exactly as given, since the count line repeats it verbatim.
    std::string questions;  // a file or "-"
    std::string more;       // the last line; empty when all are printed
  } cases[] = {
      {20, file, ""},
      {21, file,
       "pollwick: 1 more findings; pollwick check " + file + " lists them all"},
      {5000, "-",
       "pollwick: 4980 more findings; pollwick check - lists "
       "them all"},
  };
  for (const auto& c : cases) {
    // Every question after the first repeats its number.
    std::string text;
    // Runs from 0 through findings, so there are findings + 1 questions, and each one after the
    // first gives one finding.
    for (std::size_t i = 0; i <= c.findings; ++i) text += "[1] Q\n";
    WriteFile(file, text);
    input_.str(text);
    // str() leaves the end-of-file state from the previous run's read in place; without clear(),
    // "-" would read nothing.
    input_.clear();
    errors_.str("");
    EXPECT_EQ(Run({"--questions", c.questions, "--output", out_ / "",
                   "--background", "none.gif"}),
              kAllStepsDone);
    const auto lines = ErrorLines();
    // Always 20 finding lines, plus one count line when any finding was left unprinted. For 5000
    // findings that count is 5000 − 20 = 4980.
    ASSERT_EQ(lines.size(), c.more.empty() ? 20u : 21u) << c.findings;
    // The last one printed has its words; those only counted need none.
    EXPECT_EQ(lines[19],
              (c.questions == "-" ? "<stdin>" : file) +
                  ":21:2: warning: question number \"1\" is "
                  "already used on line 1: the answers of both "
                  "questions share field names [duplicate-question]");
    // With exactly 20 findings, the last line is that finding itself.
    EXPECT_EQ(lines.back(), c.more.empty() ? lines[19] : c.more);
  }
}

TEST_F(GenerateCommandTest, AnUnreadableQuestionsFileWritesNothing) {
  // An unreadable questions file is a usage error found before anything is written, not a failed
  // step.
  EXPECT_EQ(Run({"--questions", out_ / "none.txt", "--output", out_ / ""}),
            kUsageError);
  EXPECT_THAT(errors_.str(), HasSubstr("No such file or directory"));
  EXPECT_THAT(out_.Names(), IsEmpty());
}

TEST_F(GenerateCommandTest, AMissingOutputFolderReportsEachStep) {
  WriteFile(program_ / "background.gif", "GIF89a");
  EXPECT_EQ(Run({"--sample", "--output", out_ / "missing"}), kSomeStepFailed);
  const auto lines = ErrorLines();
  // The copy, the page file, 17 head lines, 24 item lines and 7 tail lines.
  ASSERT_EQ(lines.size(), 2u + 17u + 24u + 7u) << errors_.str();
  // The first line is the picture copy and the second is the page file. Every later line fails
  // because the page never opened, and the path is not printed.
  EXPECT_THAT(lines[0], StartsWith("pollwick: step 106: Cannot create "));
  EXPECT_THAT(lines[1], StartsWith("pollwick: step 116: Cannot create "));
  EXPECT_THAT(lines[1], HasSubstr("No such file or directory"));
  EXPECT_EQ(lines[2], "pollwick: step 118: The page file is not open");
  EXPECT_EQ(lines.back(), "pollwick: step 218: The page file is not open");
  EXPECT_EQ(output_.str(), "");
}

TEST_F(GenerateCommandTest, StampFollowsSourceDateEpochOrTheLocalClock) {
  const std::vector<std::string> arguments = {"--output", out_ / "",
                                              "--background", "none.gif"};
  // A value that is not a number draws a warning, but the run still succeeds.
  epoch_ = "not a number";
  EXPECT_EQ(Run(arguments), kAllStepsDone);
  EXPECT_THAT(errors_.str(), HasSubstr("SOURCE_DATE_EPOCH is not a number"));
  // 86399 seconds is the last second of the epoch's first day, so the stamp reads 23:59:59 on that
  // day.
  epoch_ = "86399";
  errors_.str("");
  EXPECT_EQ(Run(arguments), kAllStepsDone);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_THAT(ReadFile(out_ / "noname.htm"),
              HasSubstr("name=\"23:59:59|01-01-1970\""));
}

}  // namespace
}  // namespace pollwick

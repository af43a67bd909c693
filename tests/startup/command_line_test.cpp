// The real program, run the way scripts run it: no display, no window system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TempFolder;

struct Result {
  int status;
  std::string output, errors;
};

class CommandLineTest : public ::testing::Test {
 protected:
  // Runs `pollwick ARGUMENTS` in the scratch folder with the display gone,
  // standard input read from `input`. With `file_limit` bytes, files it
  // writes may grow no larger; standard error passes through a pipe, which
  // the limit does not touch. `program` stands in for the program.
  Result Run(const std::string& arguments,
             const std::string& input = "/dev/null", long file_limit = -1,
             const std::string& program = POLLWICK_BINARY) {
    const std::string limit =
        file_limit < 0 ? ""
                       : "prlimit --fsize=" + std::to_string(file_limit) + " ";
    const std::string command =
        "cd '" + scratch_.folder() +
        "' && { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
        "SOURCE_DATE_EPOCH=1767225600 TZ=PWT-5 " +
        limit + "'" + program + "' " + arguments + " 2>&1 >stdout <'" + input +
        "'; echo $? >status; } | cat >stderr";
    const int shell = std::system(command.c_str());
    const std::string status = ReadFile(scratch_ / "status");
    return {shell == 0 && !status.empty() ? std::stoi(status) : -1,
            ReadFile(scratch_ / "stdout"), ReadFile(scratch_ / "stderr")};
  }

  TempFolder scratch_, out_;
};

TEST_F(CommandLineTest, WritesTheSampleSurveyWithItsPicture) {
  const Result result = Run("generate --sample --output '" + out_ / "" + "'");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, out_ / "My Product Survey.htm" + "\n");
  EXPECT_EQ(ReadFile(out_ / "My Product Survey.htm"),
            testing::SamplePage("00:00:00|01-01-2026"));
  EXPECT_EQ(ReadFile(out_ / "background.gif"),
            ReadFile(POLLWICK_SHIPPED_BACKGROUND));
  EXPECT_THAT(out_.Names(),
              ElementsAre("My Product Survey.htm", "background.gif"));
}

TEST_F(CommandLineTest, ExitStatusesTellSuccessFailureAndMisuse) {
  const Result missing =
      Run("generate --sample --output '" + out_ / "nowhere" + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "");
  EXPECT_THAT(missing.errors, StartsWith("pollwick: step 106: "));
  EXPECT_THAT(missing.errors, HasSubstr("\npollwick: step 116: "));
  EXPECT_THAT(missing.errors, HasSubstr("\npollwick: step 218: "));

  const Result misuse = Run("generate --colour red");
  EXPECT_EQ(misuse.status, 2);
  EXPECT_THAT(misuse.errors, HasSubstr("usage: pollwick generate"));

  // One failed step is enough: here only step 102 has no picture to name.
  const Result one = Run("generate --title one");
  EXPECT_EQ(one.status, 1);
  EXPECT_THAT(one.errors, StartsWith("pollwick: step 102: "));
  EXPECT_EQ(one.output, "one.htm\n");

  // A name's length limit is the name's, not the whole path's.
  const std::string deep =
      out_ / std::string(200, 'd') + "/" + std::string(200, 'e');
  std::filesystem::create_directories(deep);
  const Result long_path =
      Run("generate --title t --background none.gif --output '" + deep + "'");
  EXPECT_EQ(long_path.status, 0) << long_path.errors;

  const Result in_place = Run("generate --title here --background none.gif");
  EXPECT_EQ(in_place.status, 0) << in_place.errors;
  EXPECT_EQ(in_place.output, "here.htm\n");
  EXPECT_THAT(ReadFile(scratch_ / "here.htm"), StartsWith("<html>\r\n"));
}

// check, and generate when it needs no desktop, run on the program alone,
// without its desktop module and the libraries that it brings; the rest
// says in one line that it needs the module.
TEST_F(CommandLineTest, CheckAndGenerateRunWithoutTheDesktopModule) {
  const std::string alone = out_ / "pollwick";
  std::filesystem::copy_file(POLLWICK_BINARY, alone);
  testing::WriteFile(scratch_ / "q.txt", "[1] Q\n[r] a) Yes\n");
  const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"check q.txt", 0},
      {"generate --title here --questions q.txt --background none.gif", 0},
      {"--version", 1},
      {"generate --sample", 1},  // into the desktop folder
      {"generate --title t --open", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = Run(c.arguments, "/dev/null", -1, alone);
    EXPECT_EQ(result.status, c.status) << result.errors;
    if (c.status == 1) {
      EXPECT_THAT(result.errors,
                  ::testing::MatchesRegex("pollwick: cannot load [^\n]*\n"));
    }
  }
}

TEST_F(CommandLineTest, CheckExitsWithOneWhenItHasFindings) {
  testing::WriteFile(scratch_ / "clean.txt", "[1] Q\n[r] a) Yes\n[r] b) No\n");
  testing::WriteFile(scratch_ / "bad.txt",
                     "[1] Q\n[r] a) Yes\n[r] a) No\n[1] R\n");

  const Result clean = Run("check clean.txt");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.output, "");
  EXPECT_EQ(clean.errors, "");

  const Result bad = Run("check bad.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.output, StartsWith("bad.txt:3:4: warning: radio answer "));
  EXPECT_THAT(bad.output, HasSubstr(" [duplicate-answer]\nbad.txt:4:2: "));
  EXPECT_THAT(bad.output, EndsWith(" [duplicate-question]\n"));
  EXPECT_EQ(bad.errors, "");

  // Standard input, for "-" or no FILE at all.
  for (const char* arguments : {"check -", "check"}) {
    const Result piped = Run(arguments, scratch_ / "bad.txt");
    EXPECT_EQ(piped.status, 1) << arguments;
    EXPECT_THAT(piped.output, StartsWith("<stdin>:3:4: warning: "));
  }
  EXPECT_EQ(Run("check", scratch_ / "clean.txt").status, 0);

  const Result misuse = Run("check --strict bad.txt");
  EXPECT_EQ(misuse.status, 2);
  EXPECT_THAT(misuse.errors, HasSubstr("usage: pollwick check [FILE|-]"));
  EXPECT_THAT(Run("--help").output, HasSubstr("pollwick check [FILE|-]"));

  // generate tells the same findings and writes the page all the same.
  const Result generated =
      Run("generate --questions bad.txt --background none.gif --title t");
  EXPECT_EQ(generated.status, 0);
  EXPECT_EQ(generated.errors, bad.output);
  EXPECT_EQ(generated.output, "t.htm\n");
  EXPECT_THAT(ReadFile(scratch_ / "t.htm"), HasSubstr("> a) No<br>"));
}

// Each place a page cannot go is reported at the step that creates the page,
// and the run leaves no file behind.
TEST_F(CommandLineTest, PagesThatCannotBeWrittenLeaveNothingBehind) {
  testing::WriteFile(out_ / "a-file", "not a folder");
  const struct {
    const char* name;
    std::string arguments;
    std::string why;
  } cases[] = {
      {"missing folder", "--output '" + out_ / "nowhere" + "'",
       "No such file or directory"},
      {"folder is a file", "--output '" + out_ / "a-file" + "'",
       "Not a directory"},
      {"folder even root may not write", "--output /proc/self",
       "No such file or directory"},
      {"title with a separator", "--output '" + out_.folder() + "' --title a/b",
       "cannot be part of a file name"},
      {"title too long",
       "--output '" + out_.folder() + "' --title " + std::string(300, 't'),
       "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = Run("generate --background none.gif " + c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(result.errors, StartsWith("pollwick: step 116: "));
    EXPECT_THAT(result.errors, HasSubstr(c.why));
    EXPECT_THAT(result.errors, HasSubstr("\npollwick: step 218: "));
    EXPECT_THAT(out_.Names(), ElementsAre("a-file"));
  }
}

// The command line is read before Qt starts, so no word needs a display, and
// Qt never takes an argument that belongs to a command.
TEST_F(CommandLineTest, AnswersEveryWordWithoutADisplay) {
  const struct {
    std::string arguments;
    int status;
    std::string output_start, errors_start;
  } cases[] = {
      {"--help", 0, "usage: pollwick ", ""},
      {"-h", 0, "usage: pollwick ", ""},
      {"--version", 0, "pollwick " POLLWICK_VERSION "\n", ""},
      {"bogus", 2, "", "pollwick: unknown command 'bogus'\nusage: pollwick "},
      {"--bogus", 2, "", "pollwick: unknown option '--bogus'\nusage: "},
      {"-style fusion extra", 2, "", "pollwick: unknown command 'extra'\n"},
      {"--version 2", 2, "", "pollwick: '--version' takes no further"},
      {"-platform", 2, "", "pollwick: option '-platform' needs a value\n"},
      {"-style fusion check", 2, "", "pollwick: 'check' must come first\n"},
      // The window without a display ends with one line, not abort().
      {"-style fusion", 1, "", "pollwick: the window cannot start: "},
      {"collect .", 1, "", "pollwick: the window cannot start: "},
      {"collect a b", 2, "",
       "pollwick collect: one FOLDER only, not also 'b'\nusage: "},
      {"collect --bogus", 2, "",
       "pollwick collect: unknown option '--bogus'\n"},
      {"collect --help", 0, "usage: pollwick collect [FOLDER]\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_THAT(result.output, StartsWith(c.output_start));
    EXPECT_THAT(result.errors, StartsWith(c.errors_start));
  }
  EXPECT_THAT(Run("--help").output, HasSubstr("\n       pollwick generate "));

  const Result named =
      Run("generate --name -qmljsdebugger=port:1 --title t "
          "--background none.gif");
  EXPECT_EQ(named.status, 0) << named.errors;
  EXPECT_THAT(ReadFile(scratch_ / "t.htm"),
              HasSubstr("name=\"UserName\" value=\"-qmljsdebugger=port:1\""));
}

// The options of `text` that `pattern` finds, as "--name" words.
std::set<std::string> Options(const std::string& text) {
  static const std::regex kOption("--[a-z][a-z-]*");
  std::set<std::string> options;
  for (std::sregex_iterator it(text.begin(), text.end(), kOption), end;
       it != end; ++it) {
    options.insert(it->str());
  }
  options.erase("--help");  // every command takes it
  return options;
}

// The part of `text` from `start` to the next of `ends`, or to its end.
std::string Section(const std::string& text, const std::string& start,
                    const std::regex& ends) {
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return "";
  const std::string rest = text.substr(at + start.size());
  std::smatch end;
  return std::regex_search(rest, end, ends) ? rest.substr(0, end.position())
                                            : rest;
}

// The manual and the bash completion show each command with the options its
// usage lists (which its table gives), no fewer and no more.
TEST_F(CommandLineTest, ManualAndCompletionMatchEachCommandsOptions) {
  const std::string usage = Run("--help").output;
  // The manual's text with roff's "\-" read as the "-" it shows.
  const std::string manual =
      std::regex_replace(ReadFile(POLLWICK_SOURCE_DIR "/doc/pollwick.1.in"),
                         std::regex(R"(\\-)"), "-");
  const std::string completion =
      ReadFile(POLLWICK_SOURCE_DIR "/doc/pollwick.bash-completion");
  // The words completed first, the commands among them.
  std::smatch first_words;
  ASSERT_TRUE(
      std::regex_search(completion, first_words,
                        std::regex(R"re(_pollwick_reply -W "([^"]*)")re")));
  const std::string first = " " + first_words[1].str() + " ";
  const std::regex command(R"(\n +pollwick ([a-z]+))");
  int commands = 0;
  for (std::sregex_iterator it(usage.begin(), usage.end(), command), end;
       it != end; ++it, ++commands) {
    const std::string name = (*it)[1];
    SCOPED_TRACE(name);
    EXPECT_NE(first.find(" " + name + " "), std::string::npos);
    // The command's own usage, without what only its --help adds.
    const std::string own = Run(name + " --help").output;
    const std::set<std::string> options =
        Options(own.substr(0, own.find("\n\n")));
    const std::string page =
        Section(manual, ".SS \"pollwick " + name, std::regex("\n\\.S[SH] "));
    const std::string completed = Section(completion, "\n    " + name + ")\n",
                                          std::regex("\n      ;;\n"));
    EXPECT_NE(page, "");
    EXPECT_NE(completed, "");
    EXPECT_EQ(Options(page), options);
    EXPECT_EQ(Options(completed), options);
  }
  EXPECT_EQ(commands, 4);
}

// Standard input that cannot be read (here a folder) is no empty survey.
TEST_F(CommandLineTest, UnreadableStandardInputWritesNothing) {
  for (const char* arguments :
       {"generate --questions - --background none.gif --title s", "check -"}) {
    SCOPED_TRACE(arguments);
    const Result result = Run(arguments, "/");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "pollwick: Cannot read standard input\n");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "s.htm"));
}

// Standard output that cannot be written is a failure, not a success.
TEST_F(CommandLineTest, OutputThatCannotBeWrittenFails) {
  const int status =
      std::system(("'" POLLWICK_BINARY "' --version >/dev/full 2>'" +
                   scratch_ / "errors" + "'")
                      .c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(ReadFile(scratch_ / "errors"),
            "pollwick: standard output could not be written\n");
}

// A run stopped right after it made the temporary page file, before the
// file could have been named to the signal handler, leaves no file behind.
TEST_F(CommandLineTest, AStoppedRunLeavesNoTemporaryFile) {
  testing::WriteFile(scratch_ / "q.txt", "[1] Q\n[r] a) Yes\n");
  const std::string command =
      "cd '" + scratch_.folder() +
      "' && POLLWICK_TEST_STOP_ON_CREATE=1 '" POLLWICK_BINARY
      "' generate --questions q.txt --background none.gif --title p "
      ">/dev/null 2>&1; echo $? >status";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(scratch_ / "status"), "143\n");  // ended by SIGTERM
  EXPECT_THAT(scratch_.Names(), ElementsAre("q.txt", "status"));
}

// The largest resident set, in megabytes, of what `command` runs (at most
// 250; 255 when it fails).
int PeakMegabytes(const std::string& command) {
  const pid_t child = fork();
  if (child == 0) {
    const bool ran = std::system(command.c_str()) == 0;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    _exit(ran ? static_cast<int>(std::min(usage.ru_maxrss / 1024, 250L)) : 255);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// generate reads its markup while it writes the page: 32 MB of it take no
// more memory than a few lines.
TEST_F(CommandLineTest, MemoryDoesNotGrowWithTheMarkup) {
  std::string questions;
  for (int n = 0; n < 1000; ++n) {
    questions += "[" + std::to_string(n) +
                 "] How do you rate it?\n[r] a) Well\n[c] b) Gr\xC3\xB6\xC3\x9F"
                 "e\n[s]\n\n";
  }
  {
    std::ofstream big(scratch_ / "big.txt", std::ios::binary);
    for (std::size_t size = 0; size < (32u << 20); size += questions.size()) {
      big << questions;
    }
  }
  testing::WriteFile(scratch_ / "small.txt", questions.substr(0, 200));
  const auto peak = [&](const std::string& file) {
    return PeakMegabytes("cd '" + scratch_.folder() +
                         "' && '" POLLWICK_BINARY "' generate --questions " +
                         file +
                         " --background none.gif --title p >/dev/null "
                         "2>&1");
  };
  const int small = peak("small.txt");
  ASSERT_LT(small, 250);
  EXPECT_LE(peak("big.txt"), small + 8);
}

// The completion offers a file whose name holds blanks as one name.
TEST_F(CommandLineTest, CompletionKeepsNamesWithBlanksWhole) {
  testing::WriteFile(scratch_ / "My Product Survey.txt", "");
  const std::string script =
      "source '" POLLWICK_SOURCE_DIR
      "/doc/pollwick.bash-completion'; "
      "COMP_WORDS=(pollwick generate --questions My); COMP_CWORD=3; "
      "_pollwick; printf '[%s]' \"${COMPREPLY[@]}\"";
  testing::WriteFile(scratch_ / "complete.sh", script);
  ASSERT_EQ(std::system(
                ("cd '" + scratch_.folder() + "' && bash complete.sh >replies")
                    .c_str()),
            0);
  EXPECT_EQ(ReadFile(scratch_ / "replies"), "[My Product Survey.txt]");
}

// Whatever a title holds, each report and the page's path stay one line.
TEST_F(CommandLineTest, ReportsStayOneLineEach) {
  const Result failed =
      Run("generate --background none.gif --output '" + out_ / "nowhere/" +
          "' --title \"$(printf 'x\\npollwick: step 178: fake\\r\\033')\"");
  EXPECT_EQ(failed.status, 1);
  std::istringstream lines(failed.errors);
  int reports = 0;
  for (std::string line; std::getline(lines, line); ++reports) {
    EXPECT_THAT(line, StartsWith("pollwick: step "));
  }
  EXPECT_EQ(reports, 17 + 7 + 1);  // head, tail and the page's creation
  EXPECT_THAT(failed.errors,
              HasSubstr("nowhere/x\\npollwick: step 178: fake\\r\\x1b.htm"));

  const Result written =
      Run("generate --background none.gif --title "
          "\"$(printf 'a\\tb')\"");
  EXPECT_EQ(written.output, "a\\tb.htm\n");
  EXPECT_EQ(ReadFile(scratch_ / "a\tb.htm").substr(0, 8), "<html>\r\n");
}

// Under a file size limit, each page line that did not reach the file is
// reported at its own step, from the first line that did not fit, then the
// older page is kept.
TEST_F(CommandLineTest, LinesBeyondAFileSizeLimitAreReportedOneByOne) {
  std::string questions;
  for (int i = 1; i <= 999; ++i) {
    questions += "[" + std::to_string(i) + "] Question " + std::to_string(i) +
                 std::string(60, '?') + "\n";
  }
  testing::WriteFile(scratch_ / "q.txt", questions);
  const std::string arguments =
      "generate --questions q.txt --background none.gif --title page";
  ASSERT_EQ(Run(arguments).status, 0);
  const std::string page = ReadFile(scratch_ / "page.htm");

  // Each line of the page with its step: the head, four lines a question,
  // the tail.
  std::vector<int> steps;
  for (int step = 118; step <= 150; step += 2) steps.push_back(step);
  for (int i = 1; i <= 999; ++i)
    steps.insert(steps.end(), {196, 198, 200, 202});
  for (int step = 206; step <= 218; step += 2) steps.push_back(step);
  std::vector<std::size_t> ends;
  for (std::size_t at = page.find("\r\n"); at != std::string::npos;
       at = page.find("\r\n", at + 2)) {
    ends.push_back(at + 2);
  }
  ASSERT_EQ(ends.size(), steps.size());

  ASSERT_GT(page.size(), 70000u);  // more than one output block
  for (const long limit :
       {0L, 2048L, 70000L, static_cast<long>(page.size()) - 12}) {
    SCOPED_TRACE(limit);
    const Result result = Run(arguments, "/dev/null", limit);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    std::string expected;
    for (std::size_t line = 0; line < steps.size(); ++line) {
      if (ends[line] <= static_cast<std::size_t>(limit)) continue;
      expected += "pollwick: step " + std::to_string(steps[line]) +
                  ": Cannot write page.htm: File too large\n";
    }
    expected +=
        "pollwick: step 220: The page was not saved because a line could "
        "not be written; page.htm is left as it was\n";
    EXPECT_EQ(result.errors, expected);
    EXPECT_EQ(ReadFile(scratch_ / "page.htm"), page);
  }

  // With no older page, there is none to keep.
  const Result fresh =
      Run("generate --questions q.txt --background none.gif --title fresh",
          "/dev/null", 0);
  EXPECT_THAT(fresh.errors,
              HasSubstr("\npollwick: step 220: The page was not saved because "
                        "a line could not be written\n"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "fresh.htm"));
}

}  // namespace
}  // namespace pollwick

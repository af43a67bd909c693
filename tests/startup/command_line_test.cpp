// The real program, run the way scripts run it: no display, no window system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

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
  // standard input read from `input`.
  Result Run(const std::string& arguments,
             const std::string& input = "/dev/null") {
    const std::string command =
        "cd '" + scratch_.folder() +
        "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
        "SOURCE_DATE_EPOCH=1767225600 '" POLLWICK_BINARY "' " +
        arguments + " >stdout 2>stderr <'" + input + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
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

  const Result in_place = Run("generate --title here --background none.gif");
  EXPECT_EQ(in_place.status, 0) << in_place.errors;
  EXPECT_EQ(in_place.output, "here.htm\n");
  EXPECT_THAT(ReadFile(scratch_ / "here.htm"), StartsWith("<html>\r\n"));
}

TEST_F(CommandLineTest, CheckExitsWithOneWhenItHasFindings) {
  testing::WriteFile(scratch_ / "clean.txt", "[1] Q\n[r] a) Yes\n[r] b) No\n");
  testing::WriteFile(scratch_ / "bad.txt", "[1] Q\n[r] a) Yes\n[r] a) No\n");

  const Result clean = Run("check clean.txt");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.output, "");
  EXPECT_EQ(clean.errors, "");

  const Result bad = Run("check bad.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.output, StartsWith("bad.txt:3:4: warning: radio answer "));
  EXPECT_THAT(bad.output, EndsWith(" [duplicate-answer]\n"));
  EXPECT_EQ(bad.errors, "");

  const Result piped = Run("check -", scratch_ / "bad.txt");
  EXPECT_EQ(piped.status, 1);
  EXPECT_THAT(piped.output, StartsWith("<stdin>:3:4: warning: "));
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

}  // namespace
}  // namespace pollwick

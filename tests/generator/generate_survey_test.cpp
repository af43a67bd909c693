/*
 * Calls GenerateSurvey with a set of SurveyBoxes and a RecordingHost. The host logs each step
 * report by number, the "done" event and page-open requests. The fixture fills the boxes with the
 * sample title, questions and message, a picture in one temporary folder and a second folder for
 * output; each test changes single boxes before Run. The checks then compare the reports, the
 * events and the files left in the output folder. A failed run must leave no new files and no
 * "done", and any older page must stay as it was.
 */
#include "generator/generate_survey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "generator/sample_survey.h"
#include "tests/support/recording_host.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using testing::CrLfLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

class GenerateSurveyTest : public ::testing::Test {
 protected:
  GenerateSurveyTest() {
    WriteFile(pictures_ / "background.gif", "GIF89a picture");
    boxes_ = {kSampleTitle, kSampleQuestions, picture_, folder_, "",
              "",           kSampleMessage};
  }

  std::optional<std::string> Run() { return GenerateSurvey(boxes_, host_); }

  std::vector<int> EveryPageLine() const {
    std::vector<int> steps;
    // Steps 118 to 150 in twos give 17 numbers, and steps 206 to 218 in twos give 7, for 24 in
    // all.
    for (int step = 118; step <= 150; step += 2) steps.push_back(step);
    for (int step = 206; step <= 218; step += 2) steps.push_back(step);
    return steps;
  }

  TempFolder pictures_, out_;
  // Declared after the TempFolders because members initialize in declaration order, and these two
  // read them.
  const std::string picture_ = pictures_ / "background.gif";
  const std::string folder_ = out_.folder();
  SurveyBoxes boxes_;
  testing::RecordingHost host_;
};

TEST_F(GenerateSurveyTest, WritesTheSampleSurveyExactly) {
  const std::string page = out_ / "My Product Survey.htm";
  EXPECT_EQ(Run(), page);
  EXPECT_EQ(ReadFile(page), testing::SamplePage("14:05:09|03-07-2026"));
  EXPECT_EQ(ReadFile(out_ / "background.gif"), "GIF89a picture");
  EXPECT_THAT(out_.Names(),
              ElementsAre("My Product Survey.htm", "background.gif"));
  // "done" comes before the open request, which names both the page and its folder.
  EXPECT_THAT(host_.events,
              ElementsAre("done", "open " + page + " in " + out_.folder()));
}

TEST_F(GenerateSurveyTest, ASecondRunReplacesBothFiles) {
  Run();
  WriteFile(picture_, "GIF89a newer");
  boxes_.questions = "";
  Run();
  EXPECT_EQ(ReadFile(out_ / "background.gif"), "GIF89a newer");
  const std::string page = ReadFile(out_ / "My Product Survey.htm");
  EXPECT_EQ(page.find("<p>1)"), std::string::npos);
  // Without questions, only the 17 head lines and the 7 tail lines remain. The second run adds its
  // own "done" and open, for 4 events in all.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 17 + 7);
  EXPECT_EQ(host_.events.size(), 4u);
  EXPECT_EQ(host_.events[2], "done");
}

TEST_F(GenerateSurveyTest, AnEmptyTitleWritesNoname) {
  boxes_.title = "";
  EXPECT_EQ(Run(), out_ / "noname.htm");
  const std::string page = ReadFile(out_ / "noname.htm");
  EXPECT_NE(page.find("\r\n<title></title>\r\n"), std::string::npos);
  // Both the title element and the heading's font come out empty.
  EXPECT_NE(page.find("<font size=\"6\"></font>"), std::string::npos);
}

TEST_F(GenerateSurveyTest, AFolderWithoutSeparatorPrefixesTheNames) {
  const std::string folder = out_ / "sub";
  boxes_.output_folder = folder;
  // The folder is joined to each file name exactly as given, so "sub" without a separator prefixes
  // both names inside out_.
  Run();
  EXPECT_THAT(out_.Names(),
              ElementsAre("subMy Product Survey.htm", "subbackground.gif"));
}

// Only an empty path (102) and a copy onto itself (106) are reported; a missing file or a folder
// reports nothing and copies nothing. The body attribute takes the picture's last path part with
// the quote escaped, and a folder gives an empty value.
TEST_F(GenerateSurveyTest, BackgroundPathsAndTheirReports) {
  const struct {
    const char* name;
    std::string background;
    std::vector<int> reports;
    std::string body;
    bool copied;
  } cases[] = {
      {"picture copied",
       picture_,
       {},
       "<body background=\"background.gif\">",
       true},
      {"empty path", "", {102}, "<body background=\"\">", false},
      {"no such file",
       pictures_ / "none.gif",
       {},
       "<body background=\"none.gif\">",
       false},
      {"a folder is no file",
       pictures_.folder(),
       {},
       "<body background=\"\">",
       false},
      {"quote in the name",
       pictures_ / "a\"b.gif",
       {},
       "<body background=\"a&quot;b.gif\">",
       false},
      {"picture is its own copy",
       out_ / "background.gif",
       {106},
       "<body background=\"background.gif\">",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a copy, so "copied" reflects this run alone. The self-copy case
    // first puts its own file there.
    std::filesystem::remove(out_ / "background.gif");
    if (std::string(c.name) == "picture is its own copy") {
      WriteFile(out_ / "background.gif", "mine");
    }
    // Reset so that Lines holds this case's reports only.
    host_ = {};
    boxes_.background = c.background;
    Run();
    EXPECT_EQ(host_.Lines(), c.reports);
    EXPECT_NE(ReadFile(out_ / "My Product Survey.htm").find(c.body + "\r\n"),
              std::string::npos);
    EXPECT_EQ(std::filesystem::exists(out_ / "background.gif"),
              c.copied || std::string(c.name) == "picture is its own copy");
  }
  // The self-copy case runs last, and its file must keep "mine".
  EXPECT_EQ(ReadFile(out_ / "background.gif"), "mine");
}

TEST_F(GenerateSurveyTest, AMissingOutputFolderReportsEveryStepAndNoDone) {
  const std::string missing = out_ / "missing/";
  boxes_.output_folder = missing;
  boxes_.questions = "[1] q\r\n[r] a";
  EXPECT_EQ(Run(), std::nullopt);
  // The copy fails (106), then the page file (116) and the 17 head lines. The two question lines
  // give 196 to 202 and 164, and then come the 7 tail lines: 31 reports in all.
  std::vector<int> expected = {106};
  for (int step = 116; step <= 150; step += 2) expected.push_back(step);
  expected.insert(expected.end(), {196, 198, 200, 202, 164});
  for (int step = 206; step <= 218; step += 2) expected.push_back(step);
  EXPECT_EQ(host_.Lines(), expected);
  EXPECT_EQ(host_.reporter.reports[0].location, kGenerateLocation);
  // The second report, the page file's, carries the system's reason.
  EXPECT_THAT(host_.reporter.reports[1].description,
              ::testing::HasSubstr("No such file or directory"));
  EXPECT_EQ(std::count(host_.events.begin(), host_.events.end(), "done"), 0);
  EXPECT_THAT(out_.Names(), IsEmpty());
}

TEST_F(GenerateSurveyTest, APageThatCannotBeCreatedLeavesNothingBehind) {
  std::filesystem::create_directory(out_ / "My Product Survey.htm");
  const struct {
    const char* name;
    std::string title;
  } cases[] = {
      {"page name is a folder", std::string(kSampleTitle)},
      {"title holds a separator", "a/b"},
      {"title too long", std::string(300, 't')},
      {"title holds a nul", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = {};
    boxes_.title = c.title;
    boxes_.background = "";
    EXPECT_EQ(Run(), std::nullopt);
    ASSERT_GE(host_.Lines().size(), 2u);
    // The empty background puts 102 first, so page creation (116) is the second report. The cases
    // are a folder standing at the page's name, a title that names a missing subfolder, a name
    // over the length limit, and a NUL.
    EXPECT_EQ(host_.Lines()[1], 116);
    EXPECT_EQ(std::count(host_.events.begin(), host_.events.end(), "done"), 0);
    EXPECT_THAT(out_.Names(), ElementsAre("My Product Survey.htm"));
  }
}

// A write that fails halfway (here a file size limit) is reported with its
// step, no "Done." follows, and the older page stays whole. Runs in a child
// process so that the limit binds nothing else.
TEST_F(GenerateSurveyTest, AWriteFailingHalfwayKeepsTheOlderPage) {
  WriteFile(out_ / "My Product Survey.htm", "older page");
  std::string questions;
  // Each line is 31 bytes, so the 20000 lines come to about 620 KB, which outgrows the 100000-byte
  // limit partway through the item lines.
  for (int i = 0; i < 20000; ++i)
    questions += "[1] A question of some length\r\n";
  boxes_.questions = questions;

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // killing the child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = Run().has_value();
    const auto& reports = host_.reporter.reports;
    // The first report must come from an item line and name the size failure; the run must then go
    // on to report the last step, 220.
    const bool reported =
        !reports.empty() && reports[0].line >= 196 && reports[0].line <= 202 &&
        reports[0].description.find("File too large") != std::string::npos &&
        reports.back().line == 220;
    const bool done =
        std::count(host_.events.begin(), host_.events.end(), "done") > 0;
    // _exit hands the verdict back as the exit code and skips the test framework's exit handlers
    // in the child.
    _exit(!written && reported && !done ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The older page survives whole, and no second name is left beside it.
  EXPECT_EQ(ReadFile(out_ / "My Product Survey.htm"), "older page");
  EXPECT_THAT(out_.Names(),
              ElementsAre("My Product Survey.htm", "background.gif"));
}

TEST_F(GenerateSurveyTest, ShortLinesAreReportedAndThePageIsStillDone) {
  boxes_.questions = "[\r\n[r\r\n[c] ok";
  const auto page = Run();
  ASSERT_TRUE(page);
  // The two short lines are reported and the run goes on: the page is written and the last event
  // is its open request.
  EXPECT_THAT(host_.Lines(), ElementsAre(178, 200, 164));
  EXPECT_NE(ReadFile(*page).find(
                "</p>\r\n<hr>\r\n<br>\r\n"
                "<input type=\"checkbox\" name=\") ok\"> ok<br>\r\n"),
            std::string::npos);
  EXPECT_EQ(host_.events.back().substr(0, 5), "open ");
}

}  // namespace
}  // namespace pollwick

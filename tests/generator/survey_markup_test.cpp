/*
 * Tests the survey reader. SplitSurveyLines cuts text only at CR LF. ParseSurveyLine turns one
 * line into a SurveyItem, or into nothing for a line that is passed over. It reads and updates the
 * question number in force through a reference, and reports failed steps through a StepTrap.
 * Answers take that number, and a question replaces it.
 */
#include "generator/survey_markup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/sample_survey.h"
#include "tests/support/recording_host.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitSurveyLines(text)) lines.emplace_back(line);
  return lines;
}

// Empty text gives no lines at all, while a trailing CR LF gives a final empty line. A lone CR or
// LF stays inside its line.
TEST(SplitSurveyLinesTest, CutsAtCrLfPairsOnly) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a", ""}},
      {"\r\n", {"", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\nc", {"a\rb\nc"}},
      {"a\r", {"a\r"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"\n\r", {"\n\r"}},
      {"[1] q\n[r] a", {"[1] q\n[r] a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

// Holds the current number before the parse and after it, and the item expected when item is true.
// Text is optional because a line that ends inside its bracket has no text, which differs from
// empty text.
struct ParseCase {
  std::string line;
  std::string number_before;
  bool item;
  ItemKind kind;
  std::string number;
  std::string tag;
  std::optional<std::string> text;
  std::string number_after;
};

TEST(ParseSurveyLineTest, ReadsEachKindOfLine) {
  const auto Q = ItemKind::Question;
  const auto R = ItemKind::Radio;
  const auto C = ItemKind::CheckBox;
  const auto S = ItemKind::TextBox;
  const auto L = ItemKind::TextArea;
  const std::nullopt_t none = std::nullopt;
  // The number may hold up to three characters of any kind, including "1a" or "9ä", and the
  // character after it is taken as the close whatever it is. An answer's tag is up to three
  // characters after the close, counted in characters, so " äb" is three characters but four
  // bytes. A text box or text area ignores the rest of its line.
  const ParseCase cases[] = {
      // Passed over, the number kept.
      {"", "7", false, Q, "", "", none, "7"},
      {" [1] indented", "7", false, Q, "", "", none, "7"},
      {"\t[r] tab", "7", false, Q, "", "", none, "7"},
      {"(1) paren", "7", false, Q, "", "", none, "7"},
      {"[x] other letter", "7", false, Q, "", "", none, "7"},
      {"[] empty", "7", false, Q, "", "", none, "7"},
      {"[\xC3\xA4] umlaut", "7", false, Q, "", "", none, "7"},
      // Questions.
      {"[1] What product did you test?", "", true, Q, "1", "",
       " What product did you test?", "1"},
      {"[12] q", "1", true, Q, "12", "", " q", "12"},
      {"[123] q", "1", true, Q, "123", "", " q", "123"},
      // The character after a three-character number is taken as its close.
      {"[1234] q", "1", true, Q, "123", "", "] q", "123"},
      {"[12345] q", "1", true, Q, "123", "", "5] q", "123"},
      {"[1a] q", "1", true, Q, "1a", "", " q", "1a"},
      {"[1]] q", "", true, Q, "1", "", "] q", "1"},
      {"[1]", "", true, Q, "1", "", "", "1"},
      {"[1", "9", true, Q, "1", "", none, "1"},
      {"[12", "9", true, Q, "12", "", none, "12"},
      {"[9\xC3\xA4] Gr\xC3\xBC\xC3\x9F"
       "e",
       "", true, Q, "9\xC3\xA4", "",
       " Gr\xC3\xBC\xC3\x9F"
       "e",
       "9\xC3\xA4"},
      // Answers carry the number in force.
      {"[r] a) Yes", "2", true, R, "2", " a)", " a) Yes", "2"},
      {"[R] a) Yes", "2", true, R, "2", " a)", " a) Yes", "2"},
      {"[rX", "2", true, R, "2", "", "", "2"},
      {"[r]", "2", true, R, "2", "", "", "2"},
      {"[r", "2", true, R, "2", "", none, "2"},
      {"[r] \xC3\xA4"
       "b) Ja",
       "2", true, R, "2",
       " \xC3\xA4"
       "b",
       " \xC3\xA4"
       "b) Ja",
       "2"},
      {"[c] b) Average", "3", true, C, "3", " b)", " b) Average", "3"},
      // The label follows the third character, whatever its width.
      {"[r\xC2\xBB a) x", "2", true, R, "2", " a)", " a) x", "2"},
      {"[C]ab", "3", true, C, "3", "ab", "ab", "3"},
      {"[c] a) Good", "", true, C, "", " a)", " a) Good", ""},
      {"[s]", "1", true, S, "1", "", "", "1"},
      {"[S] more words", "1", true, S, "1", "", "", "1"},
      {"[l]", "4", true, L, "4", "", "", "4"},
      {"[L] more words", "4", true, L, "4", "", "", "4"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    testing::RecordingReporter reporter;
    StepTrap trap("", reporter);
    // Passed by reference, so the assertions after the call see the number the parser left behind.
    std::string CurrentNumber = c.number_before;
    const auto item = ParseSurveyLine(c.line, CurrentNumber, trap);
    EXPECT_THAT(reporter.reports, IsEmpty());
    EXPECT_EQ(CurrentNumber, c.number_after);
    ASSERT_EQ(item.has_value(), c.item);
    if (!item) continue;
    EXPECT_EQ(item->Kind, c.kind);
    EXPECT_EQ(item->Number, c.number);
    EXPECT_EQ(item->Tag, c.tag);
    EXPECT_EQ(item->Text.has_value(), c.text.has_value());
    if (item->Text && c.text) {
      EXPECT_EQ(*item->Text, *c.text);
    }
  }
}

// Because "[" has no second character, the digit test at step 178 fails and is reported with the
// trap's location. The line is still returned as a question with no number and no text, and it
// clears the number in force.
TEST(ParseSurveyLineTest, LoneBracketFailsTheDigitTestThenReadsAsQuestion) {
  testing::RecordingReporter reporter;
  StepTrap trap("here ", reporter);
  std::string CurrentNumber = "5";
  const auto item = ParseSurveyLine("[", CurrentNumber, trap);
  EXPECT_THAT(reporter.Lines(), ElementsAre(178));
  EXPECT_EQ(reporter.reports[0].location, "here ");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Kind, ItemKind::Question);
  EXPECT_EQ(item->Number, "");
  EXPECT_FALSE(item->Text);
  EXPECT_EQ(CurrentNumber, "");
}

TEST(ParseSurveyLineTest, ReadsTheSampleSurvey) {
  testing::RecordingReporter reporter;
  StepTrap trap("", reporter);
  std::string CurrentNumber;
  std::vector<std::string> items;
  for (std::string_view line : SplitSurveyLines(kSampleQuestions)) {
    if (auto item = ParseSurveyLine(line, CurrentNumber, trap)) {
      // Each item is encoded as its kind's integer value, then number, tag and text separated by
      // "|", with "-" for missing text, so the whole sample can be compared as one list.
      items.push_back(std::to_string(static_cast<int>(item->Kind)) + " " +
                      std::string(item->Number) + "|" + std::string(item->Tag) +
                      "|" + std::string(item->Text.value_or("-")));
    }
  }
  EXPECT_THAT(reporter.reports, IsEmpty());
  EXPECT_THAT(
      items,
      ElementsAre(
          "0 1|| What product did you test?", "3 1||",
          "0 2|| Would you use this product again?", "1 2| a)| a) Yes",
          "1 2| b)| b) No", "1 2| c)| c) Maybe",
          "0 3|| How would you rate the quality of the product?",
          "2 3| a)| a) Good", "2 3| b)| b) Average", "2 3| c)| c) Poor",
          "0 4|| Are there any additional comments that you would like to "
          "make about the product?",
          "4 4||"));
}

}  // namespace
}  // namespace pollwick

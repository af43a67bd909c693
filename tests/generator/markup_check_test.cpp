/*
 * Tests CheckMarkup, which reports problems in survey markup through a callback as MarkupFinding
 * values carrying a line, a column, a code and a message. Two helpers collect the findings in the
 * order they arrive and render each one as "LINE:COLUMN code", so a table case can compare a whole
 * list at once. The tables pair each code with texts that raise it and near misses that must raise
 * nothing. Further tests check that lines are cut only at CR LF, that columns count characters
 * rather than bytes, the wording of messages, the sample survey, and repeats among many answers
 * under one question.
 */
#include "generator/markup_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/sample_survey.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Keeps findings in callback order rather than sorting them. The tables depend on that order: on
// the line "[1235] B" the long-number finding at column 5 comes before the duplicate-question
// finding at column 2.
std::vector<MarkupFinding> Findings(std::string_view text) {
  std::vector<MarkupFinding> found;
  CheckMarkup(text, [&](const MarkupFinding& f) { found.push_back(f); });
  return found;
}

// Each finding as "LINE:COLUMN code".
std::vector<std::string> Brief(std::string_view text) {
  // CheckCodeName turns the code enum into the same hyphenated name that the tables spell out, so
  // one string comparison covers position and code together.
  std::vector<std::string> brief;
  for (const MarkupFinding& f : Findings(text)) {
    brief.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) +
                    " " + std::string(CheckCodeName(f.code)));
  }
  return brief;
}

// Every code with lines that give it, and near misses that give nothing.
TEST(CheckMarkupTest, EachCodeAndItsNearMiss) {
  // A lone "[" does not start a question, so a following answer is still before any question,
  // whereas "[2]" does start one. Kinds are matched without regard to case ([r] and [R]), but tags
  // are compared exactly, so " a)" and " A)" differ. Radio and check answers keep separate tags. A
  // tag is the three characters after the bracket, so "[r] Yes" and "[r] Yeah" both have " Ye" and
  // clash at column 4. Numbers are compared as written, so "7" and "07" differ. "[1234]" and
  // "[1235]" are both read as "123", which gives two long-number findings and one duplicate.
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      // answer-before-question
      {"[r] a) Yes\r\n[1] Q", {"1:1 answer-before-question"}},
      {"[s]\r\n[l]\r\n[1] Q",
       {"1:1 answer-before-question", "2:1 answer-before-question"}},
      {"[1] Q\r\n[r] a) Yes", {}},
      {"[\r\n[c] a) Good", {"1:1 lone-bracket", "2:1 answer-before-question"}},
      {"[\r\n[2] Q\r\n[c] a) Good", {"1:1 lone-bracket"}},
      // duplicate-answer
      {"[1] Q\r\n[r] a) Yes\r\n[r] a) No", {"3:4 duplicate-answer"}},
      {"[1] Q\r\n[r] a) Yes\r\n[R] a) No", {"3:4 duplicate-answer"}},
      {"[1] Q\r\n[r] Yes\r\n[r] Yeah", {"3:4 duplicate-answer"}},
      {"[1] Q\r\n[c] a) Good\r\n[c] b) Fair\r\n[C] a) Poor",
       {"4:4 duplicate-answer"}},
      {"[1] Q\r\n[r] a) Yes\r\n[c] a) Also", {}},
      {"[1] Q\r\n[r] a) Yes\r\n[r] A) No", {}},
      {"[1] Q\r\n[r] a) Yes\r\n[2] R\r\n[r] a) No", {}},
      {"[r] a) Yes\r\n[r] a) No",
       {"1:1 answer-before-question", "2:1 answer-before-question"}},
      // duplicate-question
      {"[1] A\r\n[r] a) x\r\n[1] B", {"3:2 duplicate-question"}},
      {"[1] A\r\n[10] B\r\n[1a] C\r\n[01] D", {}},
      {"[7] A\r\n[07] B\r\n[007] C\r\n[70] D\r\n[07] E",
       {"5:2 duplicate-question"}},
      {"[1234] A\r\n[1235] B",
       {"1:5 long-number", "2:5 long-number", "2:2 duplicate-question"}},
      // duplicate-text-field
      {"[1] Q\r\n[s]\r\n[l]", {"3:1 duplicate-text-field"}},
      {"[1] Q\r\n[s] name\r\n[r] a) x\r\n[S]", {"4:1 duplicate-text-field"}},
      {"[1] Q\r\n[s]\r\n[2] R\r\n[l]", {}},
      // ignored-line
      {"  [1] Q", {"1:1 ignored-line"}},
      {"\t[r] a) x", {"1:1 ignored-line"}},
      {"[x] checked", {"1:2 ignored-line"}},
      {"[ r] spaced", {"1:2 ignored-line"}},
      {"[]", {"1:2 ignored-line"}},
      {"(1) Q", {"1:1 ignored-line"}},
      {"Please answer all questions.", {"1:1 ignored-line"}},
      {"\xEF\xBB\xBF[1] Q", {"1:1 ignored-line"}},
      {"[1] Q\r\n\r\n   \r\n\t\r\n[s]", {}},
      // long-number
      {"[1234] Q", {"1:5 long-number"}},
      {"[1234", {"1:5 long-number"}},  // the shortest line that has one
      {"[123] Q\r\n[99] R\r\n[0] S", {}},
      // unclosed-number
      {"[12 What", {"1:5 unclosed-number"}},
      {"[1", {"1:3 unclosed-number"}},
      {"[123a] Q", {"1:5 unclosed-number"}},
      {"[12] What\r\n[1a] Q\r\n[3]", {}},
      // empty-answer
      {"[1] Q\r\n[r]", {"2:1 empty-answer"}},
      {"[1] Q\r\n[c", {"2:1 empty-answer"}},
      {"[1] Q\r\n[r]  \t\xC2\xA0", {"2:1 empty-answer"}},
      {"[1] Q\r\n[r]x\r\n[c] .\r\n[s]", {}},
      // lone-bracket, and nothing else on its line
      {"[", {"1:1 lone-bracket"}},
      {"[1] Q\r\n[\r\n[1] R", {"2:1 lone-bracket", "3:2 duplicate-question"}},
      // Fine: empty lines, questions without answers, mixed kinds, text
      // beyond Latin-1.
      {"[1] Q\r\n\r\n[2] R\r\n[r] a) \xE2\x82\xAC\r\n[c] b) \xE8\xB3\xAA\r\n"
       "[s]\r\n[r] c) \xCE\xB1",
       {}},
  };
  // Printing the text on failure identifies which row of the table broke.
  for (const auto& c : cases) {
    EXPECT_THAT(Brief(c.text), ElementsAreArray(c.found)) << c.text;
  }
}

// Lines are cut as the page cuts them, and columns count characters.
TEST(CheckMarkupTest, LinesAndColumnsCountAsThePageReads) {
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      // A lone LF or CR is inside its line.
      {"[1] A\nB\r\n[1] C\r[r] x", {"2:2 duplicate-question"}},
      {"\r\n\r\n[1] Q\r\n[r] a) x\r\n[r] a) y", {"5:4 duplicate-answer"}},
      // Two-byte and four-byte characters before the column.
      {"[1] Q\r\n[r\xC3\xA4 a) x\r\n[r\xC3\xA4 a) y", {"3:4 duplicate-answer"}},
      {"[1] Q\r\n[r\xF0\x9F\x98\x80 a)\r\n[r\xF0\x9F\x98\x80 a)",
       {"3:4 duplicate-answer"}},
      {"[\xC3\xA4\xC3\xB6\xC3\xBC What", {"1:2 ignored-line"}},
      {"[1\xC3\xA4\xC3\xB6 What", {"1:5 unclosed-number"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Brief(c.text), ElementsAreArray(c.found)) << c.text;
  }
}

TEST(CheckMarkupTest, TheSampleSurveyIsClean) {
  // The built-in sample must pass the checker, since the page tests and the parser tests also read
  // it.
  EXPECT_THAT(Findings(kSampleQuestions), IsEmpty());
}

// Returns the message of the last finding, or an empty string when there is none, so each
// expectation examines the finding that the final line produced.
TEST(CheckMarkupTest, MessagesNameTheEarlierLineAndWhatThePageDoes) {
  const auto message = [](std::string_view text) {
    const auto found = Findings(text);
    return found.empty() ? std::string() : found.back().message;
  };
  EXPECT_THAT(message("[1] Q\r\n[r] a) Yes\r\n[r] a) No"),
              HasSubstr("tag \" a)\" of line 2"));
  EXPECT_THAT(message("[1] A\r\n\r\n[1] B"), HasSubstr("used on line 1"));
  EXPECT_THAT(message("[1] Q\r\n[s]\r\n[l]"), HasSubstr("first is on line 2"));
  EXPECT_THAT(message("[\r\n[r] a) x"), HasSubstr("lone \"[\" of line 1"));
  // The number takes three characters, "123". The fourth character, "4", is taken as its close, so
  // the page text starts at "5] What".
  EXPECT_THAT(message("[12345] What"),
              HasSubstr("question \"123\" and its text begins \"5] What\""));
  // Here the blank becomes part of the number "12 ", and "W" is consumed as the close, leaving
  // "hat".
  EXPECT_THAT(message("[12 What"),
              HasSubstr("question \"12 \" and its text begins \"hat\""));
  // The step numbers quoted here are the same ones that StepTrap reports from the page writer and
  // the parser for these lines.
  EXPECT_THAT(message("[1"), HasSubstr("step 200"));
  EXPECT_THAT(message("[1] Q\r\n[r"), HasSubstr("step 164"));
  EXPECT_THAT(message("[1] Q\r\n[c"), HasSubstr("step 168"));
  EXPECT_THAT(message("["), HasSubstr("steps 178 and 200"));
  EXPECT_THAT(message("   [1] Q"), HasSubstr("3 blanks come before \"[\""));
  EXPECT_THAT(message("\xEF\xBB\xBF[1] Q"), HasSubstr("byte order mark"));
  EXPECT_THAT(message("[x] Q"), HasSubstr("followed by \"x\""));
  EXPECT_THAT(message("{r} a) Q"), HasSubstr("\"{\" stands where \"[\""));
  // A finding stays one line, whatever the line holds.
  EXPECT_THAT(message("[1] Q\r\n[r]\t\x1B\r\n[r]\t\x1B"),
              HasSubstr("tag \"\\t\\x1b\""));
  // Bytes that are not UTF-8 show up in the message as U+FFFD replacement characters.
  EXPECT_THAT(message("[1] Q\r\n[r]\xFF\xFE\r\n[r]\xFF\xFE"),
              HasSubstr("tag \"\xEF\xBF\xBD\xEF\xBF\xBD\""));
  // A long quoted text is cut to 16 characters followed by "...".
  EXPECT_THAT(message("[1234" + std::string(40, 'x')),
              HasSubstr("\"xxxxxxxxxxxxxxxx...\""));
}

// Past a few answers the tags are kept in a map; it must find the same
// repeats, and forget them at the next question.
TEST(CheckMarkupTest, ManyAnswersUnderOneQuestion) {
  // Builds labels of the form " fa) x": the first letter is i%26 and the second is i/26. This
  // makes the three-character tags " fa" and so on distinct for every i below 52.
  const auto label = [](int i) {
    return std::string{' ',
                       static_cast<char>('a' + i % 26),
                       static_cast<char>('a' + i / 26),
                       ')',
                       ' ',
                       'x'};
  };
  std::string text = "[1] Q\r\n";
  for (int i = 0; i < 40; ++i) text += "[r]" + label(i) + "\r\n";
  text += "[r]" + label(5) + "\r\n[c]" + label(5) + "\r\n[2] R\r\n";
  text += "[r]" + label(5) + "\r\n";
  for (int i = 0; i < 40; ++i) text += "[c]" + label(i) + "\r\n";
  text += "[c]" + label(39);
  EXPECT_THAT(Brief(text),
              ElementsAre("42:4 duplicate-answer", "86:4 duplicate-answer"));
  EXPECT_THAT(Findings(text)[0].message, HasSubstr("of line 7"));
  EXPECT_THAT(Findings(text)[1].message, HasSubstr("of line 85"));
}

}  // namespace
}  // namespace pollwick

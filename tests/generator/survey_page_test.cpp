/*
 * Tests the page writer. WriteSurveyHead, WriteSurveyItem and WriteSurveyTail emit CR LF lines of
 * HTML through a PageOutput, which converts UTF-8 to Latin-1 with character references, collects
 * the lines into blocks for a ByteSink, and reports each line it could not store under its step
 * number. StringSink keeps the bytes and can fail after a set count, like a full disk. The tests
 * cover the exact lines for each part, missing text, long lines that cross blocks, the case of no
 * sink, and writes that fail partway.
 */
#include "generator/survey_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "generator/text_encoding.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using testing::CrLfLines;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Takes `fail_after` bytes at most, when that is set; then fails as a full
// disk does, telling how much of the block it stored.
class StringSink : public ByteSink {
 public:
  // The room is computed before the append. The bytes that fit are kept, and the throw tells how
  // many were stored.
  void Write(std::string_view bytes) override {
    if (fail_after >= 0 &&
        bytes_.size() + bytes.size() > std::size_t(fail_after)) {
      const std::size_t room = fail_after - bytes_.size();
      bytes_ += bytes.substr(0, room);
      throw WriteFailure("Disk full", room);
    }
    bytes_ += bytes;
  }
  const std::string& bytes() const { return bytes_; }
  // -1 means the sink never fails, and 0 means its first write fails.
  long fail_after = -1;

 private:
  std::string bytes_;
};

class SurveyPageTest : public ::testing::Test {
 protected:
  // The page lines that `write` produces, as the page file gets them.
  template <typename Write>
  std::string Written(Write write) {
    // Flush is needed because lines stay in the block until it fills or is flushed.
    PageOutput out(&sink_, reporter_, "at ");
    write(out);
    out.Flush();
    return sink_.bytes();
  }

  testing::RecordingReporter reporter_;
  StepTrap trap_{"at ", reporter_};
  StringSink sink_;
};

TEST_F(SurveyPageTest, HeadCarriesTitleBackgroundAndPresets) {
  // Quotes in the title stay as they are in element text but become &quot; in attribute values.
  // The no-break space and the pound sign become single Latin-1 bytes, and the euro sign becomes
  // &#8364;.
  const SurveyPage page{"T\xE2\x82\xAC \"x\"", "bg \"1\".gif",
                        "Ann\xC2\xA0\"A\"", "\"a\"@\xC2\xA3.example", ""};
  EXPECT_EQ(
      Written([&](PageOutput& out) { WriteSurveyHead(page, out, trap_); }),
      CrLfLines({
          "<html>",
          "<head>",
          R"(<meta http-equiv="Content-Type")",
          R"(content="text/html; charset=iso-8859-1">)",
          R"(<meta name="GENERATOR"content="Microsoft FrontPage Express 2.0">)",
          "<title>T&#8364; \"x\"</title>",
          "</head>",
          " ",
          R"(<body background="bg &quot;1&quot;.gif">)",
          " ",
          R"(<form method=post action="">)",
          "    <p><font size=\"6\">T&#8364; \"x\"</font></p>",
          "    <hr>",
          R"(    <p>Enter your name: <input type="text" size="20")",
          "    name=\"UserName\" value=\"Ann\xA0&quot;A&quot;\"></p>",
          R"(    <p>Enter your email address: <input type="text" size="20")",
          "    name=\"UserEmail\" value=\"&quot;a&quot;@\xA3.example\"></p>",
      }));
  EXPECT_THAT(reporter_.reports, IsEmpty());
}

TEST_F(SurveyPageTest, EachItemKindHasItsLines) {
  // A radio button is named by its number and given the tag as its value, while a check box is
  // named by number, ")" and tag. A question closes the previous paragraph, draws a rule and
  // writes "NUMBER)" before its text.
  const struct {
    SurveyItem item;
    std::string lines;
  } cases[] = {
      {{ItemKind::Radio, "2", " a)", " a) <i>Yes</i>"},
       CrLfLines(
           {R"x(<input type="radio" name="2" value=" a)"> a) <i>Yes</i><br>)x"})},
      {{ItemKind::CheckBox, "3", " a)", " a) Good"},
       CrLfLines({R"x(<input type="checkbox" name="3) a)"> a) Good<br>)x"})},
      {{ItemKind::CheckBox, "", "\"x", "\"x"},
       CrLfLines({R"(<input type="checkbox" name=")&quot;x">"x<br>)"})},
      {{ItemKind::Radio, "\"", "\"", ""},
       CrLfLines({R"(<input type="radio" name="&quot;" value="&quot;"><br>)"})},
      {{ItemKind::TextBox, "1\"", "", ""},
       CrLfLines({R"(<input type="text" size="40" name="1&quot;"><br>)"})},
      {{ItemKind::TextArea, "1\"", "", ""},
       CrLfLines(
           {R"(<textarea name="1&quot;" rows="4" cols="40"></textarea><br>)"})},
      {{ItemKind::Question, "1", "", " What?"},
       CrLfLines({"</p>", "<hr>", "<p>1)  What?<br>", "<br>"})},
      {{ItemKind::Question, "1\"", "", " \xC3\xA9t\xC3\xA9"},
       CrLfLines({"</p>", "<hr>", "<p>1\")  \xE9t\xE9<br>", "<br>"})},
  };
  for (const auto& c : cases) {
    StringSink sink;
    PageOutput out(&sink, reporter_, "at ");
    WriteSurveyItem(c.item, out, trap_);
    out.Flush();
    EXPECT_EQ(sink.bytes(), c.lines);
  }
  EXPECT_THAT(reporter_.reports, IsEmpty());
}

// Missing text fails only the radio line at 164, the check box line at 168 and the question's text
// line at 200. The question's other lines are still written.
TEST_F(SurveyPageTest, MissingTextFailsOnlyTheLineThatNeedsIt) {
  const std::string page = Written([&](PageOutput& out) {
    WriteSurveyItem({ItemKind::Radio, "1", "", std::nullopt}, out, trap_);
    WriteSurveyItem({ItemKind::CheckBox, "1", "", std::nullopt}, out, trap_);
    WriteSurveyItem({ItemKind::Question, "", "", std::nullopt}, out, trap_);
  });
  EXPECT_EQ(page, CrLfLines({"</p>", "<hr>", "<br>"}));
  EXPECT_THAT(reporter_.Lines(), ElementsAre(164, 168, 200));
}

// Only CR LF splits the message, and each split writes "</p></p>" in its place. The stamp {7, 8,
// 9, 10, 11, 2026} becomes the submit button's name.
TEST_F(SurveyPageTest, TailJoinsMessageLinesAndStampsTheButton) {
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"", "<p></p>"},
      {"one\r\ntwo", "<p>one</p></p>two</p>"},
      {"a\rb\nc\r\n", "<p>a\rb\nc</p></p></p>"},
      {"\r\n\r\n", "<p></p></p></p></p></p>"},
      {"5 \xE2\x82\xAC \"q\"", "<p>5 &#8364; \"q\"</p>"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    PageOutput out(&sink, reporter_, "at ");
    WriteSurveyTail({.MessageText = c.message}, {7, 8, 9, 10, 11, 2026}, out,
                    trap_);
    out.Flush();
    EXPECT_EQ(
        sink.bytes(),
        CrLfLines(
            {"<hr>", c.line,
             R"(<input type="submit" name="07:08:09|10-11-2026" value="FINISHED"></p>)",
             "<hr>", "</form>", "</body>", "</html>"}));
  }
}

// Lines far longer than the output block, with characters across every
// slice boundary, come out whole and in order.
TEST_F(SurveyPageTest, LongLinesCrossBlocksWhole) {
  std::string label;
  // Each group of three adds a quote and "é", then "ab€" twice, so every slice boundary of the
  // output block falls somewhere among one-, two- and three-byte characters.
  for (int i = 0; i < 40000; ++i)
    label += i % 3 ? "ab\xE2\x82\xAC" : "\"\xC3\xA9";
  std::string expected_label;
  AppendLatin1(expected_label, label);
  std::string message = label + "\r\n" + label;
  const std::string page = Written([&](PageOutput& out) {
    // The tag is the first three bytes, the quote followed by both bytes of "é", which appears in
    // the name as "1)&quot;\xE9".
    WriteSurveyItem({ItemKind::CheckBox, "1", label.substr(0, 3), label}, out,
                    trap_);
    WriteSurveyTail({.MessageText = message}, {}, out, trap_);
  });
  EXPECT_THAT(reporter_.reports, IsEmpty());
  const std::string first = "<input type=\"checkbox\" name=\"1)&quot;\xE9\">"s +
                            expected_label + "<br>\r\n<hr>\r\n<p>" +
                            expected_label + "</p></p>" + expected_label +
                            "</p>\r\n";
  ASSERT_GT(page.size(), first.size());
  EXPECT_TRUE(page.compare(0, first.size(), first) == 0);
}

// With no sink, every line fails in step order: head steps 118 to 150, the question's 196 to 202,
// one answer step each (164, 168, 172, 176), and tail steps 206 to 218.
TEST_F(SurveyPageTest, WithoutAPageFileEveryLineFailsInOrder) {
  PageOutput out(nullptr, reporter_, "at ");
  WriteSurveyHead({}, out, trap_);
  WriteSurveyItem({ItemKind::Question, "1", "", " q"}, out, trap_);
  for (const ItemKind kind : {ItemKind::Radio, ItemKind::CheckBox,
                              ItemKind::TextBox, ItemKind::TextArea}) {
    WriteSurveyItem({kind, "1", " a", " a"}, out, trap_);
  }
  WriteSurveyTail({}, {}, out, trap_);
  std::vector<int> expected;
  for (int step = 118; step <= 150; step += 2) expected.push_back(step);
  expected.insert(expected.end(), {196, 198, 200, 202, 164, 168, 172, 176});
  for (int step = 206; step <= 218; step += 2) expected.push_back(step);
  EXPECT_EQ(reporter_.Lines(), expected);
  EXPECT_FALSE(out.intact());
}

TEST_F(SurveyPageTest, AFailedWriteFailsEveryLaterLine) {
  sink_.fail_after = 0;
  PageOutput out(&sink_, reporter_, "at ");
  // The 70 KiB label cannot wait in a block, so writing it fails on the spot. After that the text
  // box line is also reported with the sink's message, and nothing is stored.
  const std::string long_label(70 * 1024, 'x');
  WriteSurveyItem({ItemKind::Radio, "1", "", long_label}, out, trap_);
  WriteSurveyItem({ItemKind::TextBox, "1", "", ""}, out, trap_);
  out.Flush();
  EXPECT_THAT(reporter_.Lines(), ElementsAre(164, 172));
  EXPECT_EQ(reporter_.reports[1].description, "Disk full");
  EXPECT_FALSE(out.intact());
  EXPECT_EQ(sink_.bytes(), "");
}

// A block that fails partway is reported line by line from its first line
// that did not fit, and in step order with the run's other failures.
TEST(PageOutputTest, AFailedBlockIsReportedFromItsFirstLineThatDidNotFit) {
  // Room 8 holds "<html>" and its CR LF, and room 16 holds both head lines. Room 9 stores part of
  // "<head>", which still counts as not written. Step 164 fails for missing text whatever the
  // room.
  const struct {
    long room;
    std::vector<int> steps;
  } cases[] = {
      {0, {118, 120, 164, 172}},
      {8, {120, 164, 172}},  // "<html>" and its CR LF fit exactly
      {9, {120, 164, 172}},  // a line stored in part is not written
      {16, {164, 172}},
      {1000, {164}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    StringSink sink;
    sink.fail_after = c.room;
    testing::RecordingReporter reporter;
    PageOutput out(&sink, reporter, "at ");
    // The trap reports through the PageOutput rather than directly, so the missing-text failure is
    // placed in step order among the write failures.
    StepTrap trap("at ", out);
    trap.Run(118, [&] { out.Line(118, {Markup("<html>")}); });
    trap.Run(120, [&] { out.Line(120, {Markup("<head>")}); });
    WriteSurveyItem({ItemKind::Radio, "1", "", std::nullopt}, out, trap);
    WriteSurveyItem({ItemKind::TextBox, "1", "", ""}, out, trap);
    out.Flush();
    EXPECT_EQ(reporter.Lines(), c.steps);
  }
}

}  // namespace
}  // namespace pollwick

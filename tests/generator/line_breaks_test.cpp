/*
 * Checks that line breaks come out the same however the text is split. ToCrLf converts a whole
 * string. AppendCrLf converts block by block, carrying the last byte so that a CR at the end of
 * one block is matched with an LF at the start of the next. LineCutter fed in blocks must produce
 * exactly the lines that SplitSurveyLines finds in the whole converted text.
 */
#include "generator/line_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/survey_markup.h"

namespace pollwick {
namespace {

// Only an LF that does not follow a CR gains one, and a lone CR stays. So "\r\r\n\n" keeps CR CR
// LF, and its last LF becomes CR LF.
TEST(LineBreaksTest, BareLineFeedsGainACarriageReturn) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"\n", "\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\rb"},
      {"\n\n\r\n\r", "\r\n\r\n\r\n\r"},
      {"\r\r\n\n", "\r\r\n\r\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    ToCrLf(text);
    EXPECT_EQ(text, c.out);
  }
}

TEST(LineBreaksTest, BlocksJoinAsOneText) {
  std::string out;
  // NUL means no byte came before. AppendCrLf updates it after each block, and the empty block
  // must leave it holding the CR, so the last LF gains no second CR.
  char previous = '\0';
  for (std::string_view block : {"a\r", "\nb", "\n", "\n\r", "", "\n"}) {
    AppendCrLf(out, block, previous);
  }
  EXPECT_EQ(out, "a\r\nb\r\n\r\n\r\n");
}

// Cut at every place into two blocks, and byte by byte, a text gives the
// lines of the whole text once its breaks are CR LF (an empty last line
// aside, which holds nothing to read).
TEST(LineCutterTest, BlocksGiveTheLinesOfTheWholeText) {
  const std::string texts[] = {
      "a\nb",       "a\r\nb\r\n",         "\r\n\n\r", "a\rb\r",
      "\r\r\n\r\n", "[1] Q\n\n[r] x\r\n", "\n",       "last\r",
  };
  for (const std::string& text : texts) {
    std::string whole = text;
    ToCrLf(whole);
    std::vector<std::string> expected;
    for (std::string_view line : SplitSurveyLines(whole)) {
      expected.emplace_back(line);
    }
    // Drops an empty last line, as the cutter yields none.
    if (!expected.empty() && expected.back().empty()) expected.pop_back();
    const auto cut = [](const std::vector<std::string_view>& blocks) {
      std::vector<std::string> lines;
      const auto take = [&](std::string_view line) {
        lines.emplace_back(line);
      };
      LineCutter cutter;
      for (std::string_view block : blocks) cutter.Add(block, take);
      cutter.Finish(take);
      return lines;
    };
    const std::string_view all(text);
    // "at" runs through size inclusive, so a cut leaving either block empty is tested too.
    for (std::size_t at = 0; at <= text.size(); ++at) {
      EXPECT_EQ(cut({all.substr(0, at), all.substr(at)}), expected)
          << testing::PrintToString(text) << " cut at " << at;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
      bytes.push_back(all.substr(at, 1));
    }
    EXPECT_EQ(cut(bytes), expected) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace pollwick

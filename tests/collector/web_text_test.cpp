#include "collector/results/web_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pollwick {
namespace {

// Doubled quotes, CR LF and '=' are pinned by the collector's CSV test;
// here the other reasons to quote, the rest of the formula guard, and how
// the two meet.
TEST(WebTextTest, CsvCellsQuoteAndDisarmFormulas) {
  const struct {
    const char* text;
    const char* cell;
  } kCases[] = {
      {"a,b", "\"a,b\""},  {"l1\nl2", "\"l1\nl2\""}, {"+1", "'+1"},
      {"-1", "'-1"},       {"@cmd", "'@cmd"},        {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""}, {"=a,b", "\"'=a,b\""},    {"a=b", "a=b"},
  };
  for (const auto& test : kCases) {
    std::string cell;
    AppendCsvCell(cell, test.text);
    EXPECT_EQ(cell, test.cell) << test.text;
  }
}

TEST(WebTextTest, HtmlEscapesWhatWouldBreakOut) {
  EXPECT_EQ(Html("<script>\"a\" & 'b'</script>"),
            "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
}

}  // namespace
}  // namespace pollwick

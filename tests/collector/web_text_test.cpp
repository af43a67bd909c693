#include "collector/results/web_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pollwick {
namespace {

// A JSON string literal read back as RFC 8259 reads it, for ASCII text;
// nothing when it is not one (a raw control character or quote, an unknown
// escape, no closing quote).
std::optional<std::string> ReadJsonString(std::string_view literal) {
  constexpr std::pair<char, char> kEscapes[] = {
      {'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
      {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  literal = literal.substr(1, literal.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const auto c = static_cast<unsigned char>(literal[i]);
    if (c < 0x20 || c == '"') return std::nullopt;
    if (c != '\\') {
      text += literal[i];
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    if (literal[i] == 'u') {
      const std::string hex(literal.substr(i + 1, 4));
      if (hex.size() != 4 ||
          hex.find_first_not_of("0123456789abcdefABCDEF") != hex.npos) {
        return std::nullopt;
      }
      text += static_cast<char>(std::stoi(hex, nullptr, 16));
      i += 4;
      continue;
    }
    const auto* escape = std::find_if(
        std::begin(kEscapes), std::end(kEscapes),
        [&](const auto& pair) { return pair.first == literal[i]; });
    if (escape == std::end(kEscapes)) return std::nullopt;
    text += escape->second;
  }
  return text;
}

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

TEST(WebTextTest, HtmlAndJsonEscapeWhatWouldBreakOut) {
  EXPECT_EQ(Html("<script>\"a\" & 'b'</script>"),
            "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
  std::string json;
  AppendJsonString(json, "q\"\\\r\n\t\x01\x7F \xE6\x97\xA5</");
  EXPECT_EQ(json, "\"q\\\"\\\\\\r\\n\\t\\u0001\\u007f \xE6\x97\xA5</\"");
}

// Every ASCII byte, control characters, DEL, quote and backslash among
// them, comes back from the literal as it went in, and none of those is
// written raw.
TEST(WebTextTest, JsonStringsCarryEveryAsciiByte) {
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string text = std::string("a") + static_cast<char>(byte) + "b";
    std::string json;
    AppendJsonString(json, text);
    EXPECT_EQ(ReadJsonString(json), text) << "byte " << byte << ": " << json;
    if (byte < 0x20 || byte == 0x7F) {
      EXPECT_EQ(json.find(static_cast<char>(byte)), std::string::npos) << byte;
    }
  }
}

}  // namespace
}  // namespace pollwick

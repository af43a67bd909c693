#include "generator/line_breaks.h"

#include <gtest/gtest.h>

namespace pollwick {
namespace {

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
  char previous = '\0';
  for (std::string_view block : {"a\r", "\nb", "\n", "\n\r", "", "\n"}) {
    AppendCrLf(out, block, previous);
  }
  EXPECT_EQ(out, "a\r\nb\r\n\r\n\r\n");
}

}  // namespace
}  // namespace pollwick

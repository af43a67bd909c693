// The one reader of decimal numbers takes the whole text or nothing.
#include "generator/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace pollwick {
namespace {

TEST(WholeNumberTest, TakesTheWholeTextWithinTheRangeOrNothing) {
  constexpr std::int64_t kLow = -5, kHigh = 1000;
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> unsigned_default;  // 0 to the type's end
    std::optional<std::int64_t> ranged;             // kLow to kHigh
  } cases[] = {
      {"12", 12, 12},
      {"007", 7, 7},
      {"0", 0, 0},
      {"12abc", {}, {}},
      {"abc", {}, {}},
      {"", {}, {}},
      {" 12", {}, {}},
      {"12 ", {}, {}},
      {"+12", {}, {}},
      {"1.5", {}, {}},
      {"0x1F", {}, {}},
      {"-1", {}, -1},
      {"-0", {}, 0},
      {"-6", {}, {}},
      {"--1", {}, {}},
      {"1001", 1001, {}},
      {"18446744073709551615", UINT64_MAX, {}},
      {"18446744073709551616", {}, {}},
      {"99999999999999999999999", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNumber<std::uint64_t>(c.text), c.unsigned_default);
    EXPECT_EQ(ParseNumber<std::int64_t>(c.text, kLow, kHigh), c.ranged);
  }
  // A signed type's own range is the default's end; "-0" is no count.
  EXPECT_EQ(ParseNumber<std::int8_t>("127"), std::int8_t{127});
  EXPECT_EQ(ParseNumber<std::int8_t>("128"), std::nullopt);
  EXPECT_EQ(ParseNumber<int>("-0"), std::nullopt);
  EXPECT_EQ(ParseNumber<std::uint16_t>("65536"), std::nullopt);
  // Only the text given is read, not what lies beyond it.
  EXPECT_EQ(ParseNumber<int>(std::string_view("123", 2)), 12);
}

}  // namespace
}  // namespace pollwick

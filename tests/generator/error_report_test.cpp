/*
 * Checks ErrorReportText's fixed layout: the message, then CR LF, the location joined directly to
 * "at line" and the number, then CR CR, then the fixed request. It also checks how OneLine writes
 * control bytes.
 */
#include "generator/error_report.h"

#include <gtest/gtest.h>

namespace pollwick {
namespace {

TEST(ErrorReportTest, BuildsTheFixedMessage) {
  EXPECT_EQ(
      ErrorReportText("Path not found",
                      "in Zendrik11/7/2013.Form1.PushButton3_Click ", 108),
      "Path not found\r\n"
      "in Zendrik11/7/2013.Form1.PushButton3_Click at line 108\r\r"
      "Please email screenshot of this message to "
      "support@pollwick.example");
  EXPECT_EQ(ErrorReportText("", "", 100),
            "\r\nat line 100\r\rPlease email screenshot of this message to "
            "support@pollwick.example");
}

TEST(ErrorReportTest, OneLineShowsControlsTheWayCDoes) {
  // The explicit length of 15 keeps the embedded NUL and the bytes after it in the view; built
  // from the bare literal, the view would end at the NUL.
  EXPECT_EQ(OneLine(std::string_view("a\r\nb\tc\0d\x1b\x7f\xC3\xA9 \\n", 15)),
            "a\\r\\nb\\tc\\0d\\x1b\\x7f\xC3\xA9 \\n");
}

}  // namespace
}  // namespace pollwick

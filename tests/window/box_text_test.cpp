/*
 * Checks that BoxText gives a plain text box's contents with every line break as CR LF, whether
 * the text was set in code or typed with keys.
 */
#include "window/box_text.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

namespace pollwick {
namespace {

// A lone LF or a lone CR each becomes one CR LF, while an existing CR LF stays single. Other
// whitespace, tabs and no-break spaces included, passes unchanged.
TEST(BoxTextTest, LinesCrossTheBoxEdgeAsCrLf) {
  const struct {
    QString set, read;
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"[1] A?\r\n[s]", "[1] A?\r\n[s]"},
      {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"  lead and trail  \r\n  ", "  lead and trail  \r\n  "},
      {"lone\nfeed", "lone\r\nfeed"},
      {"lone\rreturn", "lone\r\nreturn"},
      {"no\u00a0break\tspace", "no\u00a0break\tspace"},
  };
  QPlainTextEdit box;
  for (const auto& c : cases) {
    box.setPlainText(c.set);
    EXPECT_EQ(BoxText(box), c.read) << c.set.toStdString();
  }
}

TEST(BoxTextTest, TypedLineBreaksBecomeCrLf) {
  QPlainTextEdit box;
  QTest::keyClicks(&box, "[1] A?");
  QTest::keyClick(&box, Qt::Key_Return);
  QTest::keyClicks(&box, "[s]");
  // Shift+Return makes a break inside the paragraph rather than a new paragraph, and it must read
  // as CR LF too.
  QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(&box, "x");
  EXPECT_EQ(BoxText(box), "[1] A?\r\n[s]\r\nx");
}

}  // namespace
}  // namespace pollwick

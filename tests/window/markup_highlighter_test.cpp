// The questions box's marks: a red wavy line under each line that
// `pollwick check` reports, its messages as the tool tip, and both kept right
// while lines above them change.
#include "window/markup_highlighter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolTip>
#include <random>
#include <string>
#include <vector>

#include "generator/markup_check.h"
#include "tests/window/main_window_fixture.h"
#include "window/box_text.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using testing::MainWindowTest;

// A markup line of the box: a block holds several when the box's own line
// separator is in it.
struct BoxLine {
  QTextBlock block;
  int start;
  int length;
};

std::vector<BoxLine> LinesOf(const QPlainTextEdit& box) {
  std::vector<BoxLine> lines;
  for (QTextBlock block = box.document()->firstBlock(); block.isValid();
       block = block.next()) {
    int start = 0;
    const QString text = block.text();
    for (QStringView piece : QStringView(text).split(QChar::LineSeparator)) {
      lines.push_back({block, start, static_cast<int>(piece.size())});
      start += static_cast<int>(piece.size()) + 1;
    }
  }
  return lines;
}

bool IsProblem(const QTextCharFormat& format) {
  return format.underlineStyle() == QTextCharFormat::WaveUnderline &&
         format.underlineColor() == QColor(Qt::red);
}

// Which lines carry the red wavy line from their first character to their
// last.
std::vector<bool> Underlined(const QPlainTextEdit& box) {
  std::vector<bool> underlined;
  for (const BoxLine& line : LinesOf(box)) {
    std::vector<bool> covered(line.length, false);
    for (const auto& range : line.block.layout()->formats()) {
      if (!IsProblem(range.format)) continue;
      for (int at = range.start; at < range.start + range.length; ++at) {
        if (at >= line.start && at < line.start + line.length) {
          covered[at - line.start] = true;
        }
      }
    }
    underlined.push_back(line.length > 0 &&
                         std::find(covered.begin(), covered.end(), false) ==
                             covered.end());
  }
  return underlined;
}

// The lines that `pollwick check` reports in the box's text, and the tool
// tip each should have.
std::vector<QString> Reported(const QPlainTextEdit& box) {
  std::vector<QString> tips(LinesOf(box).size());
  const QByteArray text = BoxText(box).toUtf8();
  CheckMarkup(std::string_view(text.data(), text.size()),
              [&](const MarkupFinding& finding) {
                QString& tip = tips.at(finding.line - 1);
                if (!tip.isEmpty()) tip += QLatin1Char('\n');
                tip += QString::fromStdString(finding.message) + " [" +
                       QString::fromUtf8(CheckCodeName(finding.code).data(),
                                         CheckCodeName(finding.code).size()) +
                       "]";
              });
  return tips;
}

std::vector<bool> Flags(const std::vector<QString>& tips) {
  std::vector<bool> flags;
  for (const QString& tip : tips) flags.push_back(!tip.isEmpty());
  return flags;
}

TEST(MarkupHighlighterTest, UnderlinesABadLineAndShowsItsMessageOnHover) {
  QPlainTextEdit box;
  box.resize(400, 200);
  new MarkupHighlighter(&box);
  box.setPlainText(QStringLiteral("[1] Q\n[r] a) Yes\n[r] a) No"));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

  EXPECT_THAT(Underlined(box), ElementsAre(false, false, true));
  // Codes and numbers in quiet colours, the rest as typed.
  const QTextBlock answer = box.document()->findBlockByNumber(2);
  const auto formats = answer.layout()->formats();
  ASSERT_FALSE(formats.isEmpty());
  EXPECT_TRUE(std::any_of(formats.begin(), formats.end(), [](const auto& r) {
    return r.start == 0 && r.length == 3 &&
           r.format.hasProperty(QTextFormat::ForegroundBrush);
  }));
  EXPECT_TRUE(std::none_of(formats.begin(), formats.end(), [](const auto& r) {
    return r.start >= 3 && r.format.hasProperty(QTextFormat::ForegroundBrush);
  }));

  const auto hover = [&](int block_number) {
    const QPoint at =
        box.cursorRect(
               QTextCursor(box.document()->findBlockByNumber(block_number)))
            .center() +
        QPoint(20, 0);
    QHelpEvent event(QEvent::ToolTip, at, box.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(box.viewport(), &event);
  };
  hover(1);
  EXPECT_FALSE(QToolTip::isVisible());
  hover(2);
  EXPECT_TRUE(QToolTip::isVisible());
  // The tip is rich text, so that it wraps; its words are the message.
  EXPECT_EQ(
      QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().trimmed(),
      "radio answer repeats the tag \" a)\" of line 2: both send the "
      "same value, so the results cannot tell them apart "
      "[duplicate-answer]");
  QToolTip::hideText();
}

TEST_F(MainWindowTest, TheQuestionsBoxMarksBadLinesAndStoresThemAsTyped) {
  QPlainTextEdit* questions = Area("Text2");
  QTest::keyClicks(questions, "[r] a) Yes");
  QTest::keyClick(questions, Qt::Key_Return);
  QTest::keyClicks(questions, "[1] Q");
  EXPECT_THAT(Underlined(*questions), ElementsAre(true, false));
  EXPECT_EQ(store_.OnDisk("Survey Questions"), "[r] a) Yes\r\n[1] Q");
}

// Lines whose finding depends on lines above them follow every edit there.
TEST(MarkupHighlighterTest, EditsAboveALineChangeItsMark) {
  const struct {
    const char* name;
    QString text;
    int block;  // the block whose text is replaced
    QString replacement;
    std::vector<bool> before, after;
  } cases[] = {
      {"question number changed",
       "[1] A\n[2] B\n[1] C",
       0,
       "[3] A",
       {false, false, true},
       {false, false, false}},
      {"question number taken",
       "[1] A\n[2] B\n[3] C",
       1,
       "[3] B",
       {false, false, false},
       {false, false, true}},
      {"answer tag changed",
       "[1] A\n[r] a) x\n[s]\n[r] a) y",
       1,
       "[r] b) x",
       {false, false, false, true},
       {false, false, false, false}},
      {"question line gone",
       "[1] A\n[r] a) x\n[2] B\n[r] a) y",
       2,
       "text",
       {false, false, false, false},
       {false, false, true, true}},
      {"first question made a lone bracket",
       "[1] A\n[r] a) x",
       0,
       "[",
       {false, false},
       {true, true}},
      {"two lines in one block",
       "[1] A\n[2] B\n[1] C\u2028[1] D",
       0,
       "[4] A",
       {false, false, true, true},
       {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPlainTextEdit box;
    new MarkupHighlighter(&box);
    box.setPlainText(c.text);
    EXPECT_EQ(Underlined(box), c.before);
    QTextCursor cursor(box.document()->findBlockByNumber(c.block));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(c.replacement);
    EXPECT_EQ(Underlined(box), c.after);
    EXPECT_EQ(Underlined(box), Flags(Reported(box)));
  }
}

// Random edits anywhere in the box: after each one the marks and the tool
// tips are what `pollwick check` says of the whole text, and the box tells
// of no change besides the edits.
TEST(MarkupHighlighterTest, MarksAlwaysAgreeWithTheCheck) {
  const QString kLines[] = {
      "[1] A",
      "[2] B",
      "[1] C",
      "[r] a) x",
      "[r] a) y",
      "[c] a)",
      "[s]",
      "[l]",
      "[",
      "",
      "text",
      "[12 Q",
      "[1234] Q",
      "[r]",
      "[R] a) y",
      "[3] D",
      "  [2] E",
      "[1] F\u2028[r] a) z",
      "[c] b\u2028[2] G",
  };
  std::mt19937 random(20261207);
  const auto pick = [&](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const auto any_line = [&] { return kLines[pick(std::size(kLines))]; };

  QPlainTextEdit box;
  auto* highlighter = new MarkupHighlighter(&box);
  QStringList start;
  for (int i = 0; i < 30; ++i) start += any_line();
  box.setPlainText(start.join('\n'));
  int changes = 0;
  QObject::connect(&box, &QPlainTextEdit::textChanged, [&] { ++changes; });

  int edits = 0;
  for (int step = 0; step < 1500; ++step) {
    QTextDocument& document = *box.document();
    QTextCursor cursor(document.findBlockByNumber(pick(document.blockCount())));
    switch (pick(5)) {
      case 0:  // a new line above
        cursor.insertText(any_line() + "\n");
        break;
      case 1:  // a line removed with its break
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        if (!cursor.hasSelection()) continue;
        cursor.removeSelectedText();
        break;
      case 2: {  // a line's text replaced
        const QString replacement = any_line();
        if (replacement == cursor.block().text()) continue;
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
        break;
      }
      case 3:  // one character typed among the first few
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                            pick(std::min(cursor.block().length(), 6)));
        cursor.insertText(QString(QChar(u"[]1r a)"[pick(7)])));
        break;
      default:  // two lines joined
        cursor.movePosition(QTextCursor::EndOfBlock);
        if (cursor.atEnd()) continue;
        cursor.deleteChar();
        break;
    }
    ++edits;
    const std::vector<QString> tips = Reported(box);
    ASSERT_EQ(Underlined(box), Flags(tips)) << "after edit " << step << " of\n"
                                            << BoxText(box).toStdString();
    if (step % 100 == 0) {
      const std::vector<BoxLine> lines = LinesOf(box);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(
            highlighter->FindingsAt(lines[i].block.position() + lines[i].start),
            tips[i])
            << "line " << i + 1;
      }
    }
  }
  EXPECT_EQ(changes, edits);
}

}  // namespace
}  // namespace pollwick

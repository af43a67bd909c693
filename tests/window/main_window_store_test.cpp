// The five stored boxes and the settings store behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include "tests/window/main_window_fixture.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using testing::MainWindowTest;
using testing::StoreFolder;

// Checks which boxes the form keeps in its settings store and when. The table pairs the five
// stored boxes with the value each is kept under; Name and Email are never stored. Each test
// starts from the fixture's own store folder, loads it through LoadStoredBoxes or Restart, and
// compares store_.OnDisk with the box text after changes. Restart destroys the form before
// building a new one, so text not yet on disk would be lost and show as a failure.
const struct StoredBox {
  const char* box;
  QString value;
} kStoredBoxes[] = {
    {"Text1", "Title"},      {"Text2", "Survey Questions"},
    {"Text3", "Background"}, {"Text4", "Output Folder"},
    {"Text7", "Message"},
};

// With an empty store, only the output folder gets a default: the desktop folder from the shell.
TEST_F(MainWindowTest, AFirstStartShowsOnlyTheDesktopFolder) {
  form_->LoadStoredBoxes();
  for (const char* empty :
       {"Text1", "Text2", "Text3", "Text5", "Text6", "Text7"}) {
    EXPECT_EQ(TextOf(empty), "") << empty;
  }
  EXPECT_EQ(TextOf("Text4"), "/home/tester/Desktop/");
  // The store follows the boxes from the first moment, empty ones too.
  for (const StoredBox& stored : kStoredBoxes) {
    EXPECT_EQ(store_.OnDisk(stored.value), TextOf(stored.box)) << stored.box;
  }
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

TEST_F(MainWindowTest, OneLineBoxesHoldTextsOfAnyLength) {
  // Longer than the 32767 characters a line box takes unless told otherwise.
  const QString long_text = QString(40000, u'x') + QStringLiteral(" end");
  // The presets are written before Restart, so the long texts arrive by loading.
  const std::pair<const char*, QString> kStoredLines[] = {
      {"Text1", "Title"}, {"Text3", "Background"}, {"Text4", "Output Folder"}};
  for (const auto& [box, value] : kStoredLines) store_.Preset(value, long_text);
  Restart();
  for (const auto& [box, value] : kStoredLines) {
    // EXPECT_TRUE with the size in the message keeps a failure from printing forty thousand
    // characters.
    EXPECT_TRUE(TextOf(box) == long_text) << box << ": " << TextOf(box).size();
    EXPECT_TRUE(store_.OnDisk(value) == long_text) << box;
  }
  // Pasted whole into every line box, Name and Email too.
  QGuiApplication::clipboard()->setText(long_text);
  for (const char* box : {"Text1", "Text3", "Text4", "Text5", "Text6"}) {
    Line(box)->clear();
    Line(box)->paste();
    EXPECT_TRUE(TextOf(box) == long_text) << box << ": " << TextOf(box).size();
  }
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

TEST_F(MainWindowTest, EveryKeystrokeIsOnDiskAndComesBackAfterARestart) {
  form_->LoadStoredBoxes();
  // Leading spaces, a backslash and a trailing space must all survive unchanged.
  const QString typed = QStringLiteral("  C:\\x y ");
  for (const StoredBox& stored : kStoredBoxes) {
    QWidget* box = form_->findChild<QWidget*>(stored.box);
    // After "  ab" and a backspace, each box ends in "  a" followed by the typed text.
    QTest::keyClicks(box, "  ab");
    EXPECT_EQ(store_.OnDisk(stored.value), TextOf(stored.box)) << stored.box;
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, typed);
    EXPECT_EQ(store_.OnDisk(stored.value), TextOf(stored.box)) << stored.box;
  }
  QTest::keyClick(Area("Text2"), Qt::Key_Return);
  QTest::keyClicks(Area("Text2"), "[s]");
  QTest::keyClick(Area("Text2"), Qt::Key_Return);
  QTest::keyClick(Area("Text2"), Qt::Key_Return);
  // Return in the questions box is stored as CR LF, so the two final presses leave an empty line.
  const QString questions = "  a" + typed + "\r\n[s]\r\n\r\n";
  EXPECT_EQ(store_.OnDisk("Survey Questions"), questions);

  Restart();
  EXPECT_EQ(TextOf("Text1"), "  a" + typed);
  EXPECT_EQ(TextOf("Text2"), questions);
  EXPECT_EQ(TextOf("Text3"), "  a" + typed);
  // The output folder already held the desktop default, so the typing is added after it.
  EXPECT_EQ(TextOf("Text4"), "/home/tester/Desktop/  a" + typed);
  EXPECT_EQ(TextOf("Text7"), "  a" + typed);
}

// An emptied output folder is kept as its own value and is not replaced by the desktop default on
// restart.
TEST_F(MainWindowTest, AnEmptiedOutputFolderStaysEmpty) {
  form_->LoadStoredBoxes();
  Line("Text4")->selectAll();
  QTest::keyClick(Line("Text4"), Qt::Key_Delete);
  EXPECT_EQ(store_.OnDisk("Output Folder"), "");
  Restart();
  EXPECT_EQ(TextOf("Text4"), "");
}

TEST_F(MainWindowTest, TheDesktopDefaultIsTakenAnewAtEveryStart) {
  form_->LoadStoredBoxes();
  // A stored empty value counts as set even when the desktop folder changes; only removing the
  // settings file brings the default back.
  store_.Preset("Output Folder", QString());
  shell_.desktop_folder = "/home/other/Desktop/";
  Restart();
  EXPECT_EQ(TextOf("Text4"), "");

  QDir(store_.path()).remove("Brenlow/Pollwick.conf");
  Restart();
  EXPECT_EQ(TextOf("Text4"), "/home/other/Desktop/");
}

TEST_F(MainWindowTest, NameAndEmailAreNeitherStoredNorBrought) {
  form_->LoadStoredBoxes();
  QTest::keyClicks(Line("Text5"), "Ann Smith");
  QTest::keyClicks(Line("Text6"), "ann@example.com");
  // OnDisk gives nullopt for a value that was never written.
  EXPECT_EQ(store_.OnDisk("Name"), std::nullopt);
  EXPECT_EQ(store_.OnDisk("Email"), std::nullopt);
  Restart();
  EXPECT_EQ(TextOf("Text5"), "");
  EXPECT_EQ(TextOf("Text6"), "");
}

TEST_F(MainWindowTest, AStoreThatCannotBeWrittenWarnsOnceAndKeepsTheText) {
  // The store is redirected to a path that is a plain file, so its writes fail; a new form is
  // built so that it opens the redirected store.
  const QString blocked = QDir(store_.path()).filePath("blocked");
  QFile(blocked).open(QIODevice::WriteOnly);
  StoreFolder::RedirectTo(blocked);
  form_.reset();
  form_ = std::make_unique<MainWindow>(dialogs_, shell_);

  // Several failed writes give a single warning, and the typed text stays in the boxes.
  QTest::keyClicks(Line("Text1"), "Kept");
  QTest::keyClicks(Area("Text2"), "[1] Kept?");
  EXPECT_EQ(TextOf("Text1"), "Kept");
  EXPECT_EQ(TextOf("Text2"), "[1] Kept?");
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].owner, form_.get());
  EXPECT_EQ(dialogs_.messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(dialogs_.messages[0].title, "Pollwick");
  // The warning names the settings file.
  EXPECT_TRUE(dialogs_.messages[0].text.contains("Pollwick.conf"));
}

}  // namespace
}  // namespace pollwick

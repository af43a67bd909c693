/*
 * Tests Settings against a real QSettings file that StoreFolder keeps in a temporary folder. Texts
 * must come back unchanged, both through Settings and through a plain INI read of a copy of the
 * file. Two Settings objects on one file must each write into the file as it stands. WriteBoxText
 * must store exactly what Write stores with BoxText. A store that cannot be read must give the
 * default and one report through the problem callback.
 */
#include "window/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QPlainTextEdit>

#include "tests/window/store_folder.h"
#include "window/box_text.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::StoreFolder;

// store_ is built before each test body runs, so every Settings made here already points at the
// temporary folder, and problems_ gathers what they report.
class SettingsTest : public ::testing::Test {
 protected:
  // Each call builds a separate Settings whose reports land in problems_, so a write and a later
  // read never share one object.
  Settings NewSettings() {
    return Settings(
        [this](const QString& problem) { problems_.push_back(problem); });
  }

  StoreFolder store_;
  std::vector<QString> problems_;
};

TEST_F(SettingsTest, TextsComeBackCharacterForCharacter) {
  const QString texts[] = {
      QString(),
      QStringLiteral("   "),
      QStringLiteral("[1] Name?\r\n[s]\r\n\r\n"),
      QStringLiteral("@Variant(0)"),
      QStringLiteral("C:\\Surveys\\ and \"quotes\" = ; # [x]"),
      QStringLiteral("Gr\u00fc\u00dfe \u20ac \u00a0\t end"),
      // What QSettings' own writer changes on the way back.
      QString(QChar(0xFEFF)) + QStringLiteral("byte order mark first"),
      QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"),
      QStringLiteral("null") + QChar(0) + QStringLiteral("7"),
      QStringLiteral("[9] A long one?\r\n[l]\r\n").repeated(10000),
  };
  for (const QString& text : texts) {
    // One Settings writes the value and another reads it back, then OnDisk checks the file itself.
    NewSettings().Write(QStringLiteral("Message"), text);
    EXPECT_EQ(NewSettings().Read(QStringLiteral("Message"), "default"), text);
    EXPECT_EQ(store_.OnDisk(QStringLiteral("Message")), text);
  }
  // No text, however odd, may cause a report.
  EXPECT_THAT(problems_, ElementsAre());
}

// second overwrites Title after first wrote it, and first's later write of Message must not bring
// back its own Title.
TEST_F(SettingsTest, TheLaterOfTwoRunningCopiesWins) {
  Settings first = NewSettings();
  Settings second = NewSettings();
  first.Write(QStringLiteral("Title"), QStringLiteral("first"));
  second.Write(QStringLiteral("Title"), QStringLiteral("second"));
  first.Write(QStringLiteral("Message"), QStringLiteral("kept"));
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Title")), "second");
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Message")), "kept");
}

TEST_F(SettingsTest, ACopyWritesOnFromTheFileNotFromWhatItWroteLast) {
  Settings first = NewSettings();
  Settings second = NewSettings();
  // Message is written twice so that it is the value first wrote most recently.
  for (const char* name : {"Title", "Message", "Background", "Message"}) {
    first.Write(name, QStringLiteral("x"));
  }
  // The other copy shrinks one value and grows another around the one the
  // first copy wrote last: the file keeps its length, but that value has
  // moved.
  second.Write(QStringLiteral("Background"), QString());
  second.Write(QStringLiteral("Title"), QStringLiteral("xx"));
  // The three expectations below hold only if this write goes into the file as second left it.
  first.Write(QStringLiteral("Message"), QStringLiteral("first again"));
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Background")), "");
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Title")), "xx");
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Message")), "first again");
}

TEST_F(SettingsTest, ABoxIsStoredAsItsTextInCrLf) {
  QPlainTextEdit box;
  // The last text mixes a Unicode line separator, quotes and a byte order mark, so the box's
  // conversion to CR LF text is checked on more than plain newlines.
  for (const QString& text :
       {QString(), QStringLiteral("one line"),
        QStringLiteral("[1] A?\r\n[s]\r\n\r\n"),
        QStringLiteral("soft") + QChar(QChar::LineSeparator) +
            QStringLiteral("break, \"quoted\" ") + QChar(0xFEFF)}) {
    box.setPlainText(text);
    NewSettings().Write(QStringLiteral("Message"), BoxText(box));
    const QByteArray written = store_.FileBytes();
    // Overwriting in between makes sure the file really changes, so equal bytes below come from
    // WriteBoxText.
    NewSettings().Write(QStringLiteral("Message"), QStringLiteral("other"));
    NewSettings().WriteBoxText(QStringLiteral("Message"), box);
    // The text is streamed so that a failure names the case that broke.
    EXPECT_EQ(store_.FileBytes(), written) << text.toStdString();
  }
  EXPECT_THAT(problems_, ElementsAre());
}

TEST_F(SettingsTest, AnUnreadableStoreIsReportedAndGivesTheDefault) {
  // A folder now stands where the store file belongs.
  QDir(store_.path()).mkpath(QStringLiteral("Brenlow/Pollwick.conf"));
  Settings settings = NewSettings();
  EXPECT_EQ(settings.Read(QStringLiteral("Title"), "none"), "none");
  // A second read on the same object must not add a second report.
  settings.Read(QStringLiteral("Message"), QString());
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_THAT(problems_[0].toStdString(), HasSubstr("could not be read"));
}

}  // namespace
}  // namespace pollwick

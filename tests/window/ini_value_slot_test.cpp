/*
 * Tests FindValueSlot, which finds where one named value in a file's general part can be replaced,
 * so that the value is rewritten and every other key reads back as before. A slot is expected even
 * when the file is empty or the key is absent, with its lead and trail supplying what must
 * surround the new value. Files with a line that QSettings rejects get no slot, so they are left
 * alone.
 */
#include <gtest/gtest.h>

#include "tests/window/ini_file.h"
#include "window/ini_store_file.h"

namespace pollwick::ini {
namespace {

using testing::IniFolder;

// Splices the new value in: the bytes before from, then lead, then the text as AppendText writes
// it, then trail, then the bytes from to onwards. It gives nullopt when there is no slot.
std::optional<QByteArray> Replaced(const QByteArray& file, const QString& name,
                                   const QString& text) {
  const std::optional<ValueSlot> slot = FindValueSlot(file, name);
  if (!slot) return std::nullopt;
  QByteArray value;
  AppendText(text, value);
  return file.first(slot->from) + slot->lead + value + slot->trail +
         file.sliced(slot->to);
}

// Files as QSettings writes them, as people edit them, and as Windows ends
// their lines: in each, one value changes and every other stays as it was.
const struct {
  // Each file here reads without fault in QSettings, as the test asserts before comparing.
  const char* what;
  QByteArray file;
} kFiles[] = {
    {"no file yet", ""},
    {"written by QSettings",
     "[General]\nMessage=m\nSurvey%20Questions=q\nTitle=old\n"},
    {"keys before any section", "Title=implicit\nMessage=m\n"},
    {"the same names in another section", "[Other]\nTitle=elsewhere\n"},
    {"another section first", "[Other]\nk=v\n[General]\nTitle=t\n"},
    {"general in lower case", "[general]\nTitle=lower\n"},
    {"two general sections", "Title=a\n[Other]\nk=v\n[General]\nMessage=m\n"},
    {"comments", "; top\n[General]\n;inner\nTitle=old ; after\nMessage=m\n"},
    {"CR LF lines", "[General]\r\nTitle=crlf\r\nMessage=m\r\n"},
    {"no line break at the end", "[General]\nMessage=m\nTitle=last"},
    {"a name twice", "[General]\nTitle=first\nMessage=m\nTitle=second\n"},
    {"a name spelt two ways",
     "[General]\nSurvey%20Questions=escaped\nSurvey Questions=raw\n"},
    {"quotes around ; and =", "[General]\nMessage=\"a;b=c\"\nTitle=x\n"},
    {"a value continued on the next line",
     "[General]\nMessage=one \\\ntwo\nTitle=x\n"},
    {"a quote left open", "[General]\nTitle=t\nMessage=\"open\nMore=x\n"},
    {"a list", "[General]\nMessage=a, b, c\nTitle=x\n"},
    {"[%General], which is not general", "[%General]\nTitle=not general\n"},
};

TEST(IniValueSlotTest, ReplacesOneValueAndKeepsTheRest) {
  IniFolder ini;
  for (const auto& f : kFiles) {
    // One name that QSettings writes plainly and one that it writes escaped, as
    // "Survey%20Questions".
    for (const QString name : {"Title", "Survey Questions"}) {
      SCOPED_TRACE(std::string(f.what) + ", " + name.toStdString());
      // The comma, quotes, CR LF, semicolon and trailing space all need escaping. Otherwise
      // QSettings would read a list, cut a comment or lose the line break.
      const QString text = QStringLiteral("new, \"text\"\r\n; line ");
      const std::optional<QByteArray> after = Replaced(f.file, name, text);
      ASSERT_TRUE(after);
      // What QSettings reads from the untouched file with only this value changed. Comparing the
      // whole map catches any other key that was lost or altered.
      IniFolder::Reading expected = ini.Read(f.file);
      ASSERT_EQ(expected.status, QSettings::NoError);
      expected.values[name] = text;
      const IniFolder::Reading reading = ini.Read(*after);
      EXPECT_EQ(reading.status, QSettings::NoError);
      EXPECT_EQ(reading.values, expected.values) << after->toStdString();
    }
  }
}

// A line that is neither key, section nor comment: QSettings complains, and
// the file is left to it.
TEST(IniValueSlotTest, LeavesFilesWithFaultsAlone) {
  // Each file has a line that is neither key, section nor comment, and the last one is binary
  // bytes.
  IniFolder ini;
  for (const QByteArray& file : {QByteArray("[General]\nno equals sign\n"),
                                 QByteArray("[General\nTitle=x\n"),
                                 QByteArray("Title=x\n[Other]\njunk\n"),
                                 QByteArray("\x89PNG\r\n\x1a\n")}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_FALSE(FindValueSlot(file, u"Title"));
    // QSettings also reports a format error for each of them, so the two agree on which files are
    // faulty.
    EXPECT_EQ(ini.Read(file).status, QSettings::FormatError);
  }
}

}  // namespace
}  // namespace pollwick::ini

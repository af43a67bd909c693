/*
 * Judges the store's INI writer against QSettings as the reader. Every text that AppendText writes
 * as a value must read back unchanged. Where QSettings' own writer keeps a text intact, the bytes
 * of both writers must also be equal. Random texts from an alphabet of awkward characters widen
 * the fixed cases. Keys go through AppendKey and must both unescape to their name and be found by
 * QSettings under it.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/window/ini_file.h"
#include "window/ini_store_file.h"

namespace pollwick::ini {
namespace {

using testing::IniFolder;

// A one-key file: section [General], key v, the value as AppendText writes it, and a final
// newline, the form QSettings itself writes.
QByteArray FileWith(const QString& text) {
  QByteArray file = "[General]\nv=";
  AppendText(text, file);
  return file + '\n';
}

// Characters that QSettings' own writer does not bring back: it stores a
// byte order mark that its reader drops at the start of a run, and replaces
// lone surrogates; a null it writes in a form of its own.
bool WrittenDifferently(const QString& text) {
  // A high surrogate followed by a low one is a single character, so it does not count as a lone
  // surrogate. For example, D83D DE00 is fine, but D83D at the end of a text is not.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool pair = c.isHighSurrogate() && i + 1 < text.size() &&
                      text[i + 1].isLowSurrogate();
    // Skips the low half so that it is not judged again on its own.
    if (pair) ++i;
    if (c.isNull() || c.unicode() == 0xFEFF || (c.isSurrogate() && !pair)) {
      return true;
    }
  }
  return false;
}

// Builds a text one UTF-16 unit at a time, so that it can hold nulls and lone surrogates, which
// string literals cannot carry.
QString Chars(std::initializer_list<char16_t> chars) {
  QString text;
  for (char16_t c : chars) text += QChar(c);
  return text;
}

TEST(IniTextTest, QSettingsReadsBackEveryTextAsWritten) {
  const QString texts[] = {
      "",
      "plain words",
      "  leading",
      "trailing  ",
      " ",
      "yes, no",
      "x;y",
      "k=v",
      "\"quoted\" and \\backslash\\",
      "@at",
      "@@two",
      "@Variant(0)",
      "@ByteArray(abc)",
      "@String(abc)",
      "@Invalid()",
      "tab\there",
      "[1] A?\r\n[s]\r\n\r\n",
      "lone\rreturn and\nfeed",
      "\a\b\f\v",
      Chars({0x01, '7', 'f'}),
      Chars({0x1f, 'A', 'g'}),
      Chars({'n', 0, '1', '2'}),
      "Gr\u00fc\u00dfe \u20ac \u00a0",
      Chars({0x7f, 0x80, 0x9f, 0xff, 0x100}),
      "\U0001F600 and \u4e2d\u6587",
      Chars({0xFEFF, 'b', 'o', 'm'}),
      Chars({'m', 0xFEFF, 'i', 'd'}),
      Chars({'h', 0xD800, 'a'}),
      Chars({0xDC00, 'l', 'o', 'w'}),
      Chars({'e', 'n', 'd', 0xD83D}),
      "\\x41 is no escape",
      ";starts with a comment sign",
      "#hash",
      "%20 [General] [x]",
  };
  IniFolder ini;
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    const QByteArray ours = FileWith(text);
    // Every text must read back, even those that QSettings' own writer would alter.
    EXPECT_EQ(ini.Value(ours, "v"), QVariant(text));
    if (!WrittenDifferently(text)) {
      // The bytes are compared only where QSettings' writer keeps the text intact.
      EXPECT_EQ(ours, ini.Written("v", text));
    }
  }
}

TEST(IniTextTest, RandomTextsOfAwkwardCharactersComeBack) {
  const char16_t alphabet[] = {
      'a',    'f',    'G',    '0',    '7',    ' ',    '\t',   '\r',
      '\n',   0,      0x01,   0x1f,   '"',    '\\',   ';',    ',',
      '=',    '@',    '[',    ']',    '%',    '#',    0x7f,   0xe4,
      0x20ac, 0xFEFF, 0xD83D, 0xDE00, 0x2028, 0x2029, 0xFFFF, 'x',
  };
  // A fixed seed makes the 300 texts the same on every run. Since both surrogate halves are in the
  // alphabet, a text may hold pairs or lone halves.
  std::mt19937 random(20260607);
  std::uniform_int_distribution<int> pick(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  IniFolder ini;
  for (int i = 0; i < 300; ++i) {
    QString text;
    for (int n = length(random); n > 0; --n)
      text += QChar(alphabet[pick(random)]);
    EXPECT_EQ(ini.Value(FileWith(text), "v"), QVariant(text))
        << text.toStdString();
  }
}

TEST(IniTextTest, KeysComeBackAsNamed) {
  IniFolder ini;
  for (const QString name :
       {"Title", "Survey Questions", "Output Folder", "ShowAgain", "a/b",
        "100% sure", "Gr\u00f6\u00dfe", "\u20ac"}) {
    QByteArray key;
    AppendKey(name, key);
    // Spaces, slashes, percent signs and non-ASCII letters must survive escaping and unescaping,
    // and QSettings must find the escaped key under its plain name.
    EXPECT_EQ(UnescapedKey(key), name);
    EXPECT_EQ(ini.Value("[General]\n" + key + "=x\n", name), QVariant("x"))
        << name.toStdString();
  }
}

}  // namespace
}  // namespace pollwick::ini

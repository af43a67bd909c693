// How the store's INI file spells keys and text values, so that QSettings
// reads back exactly the names and texts written. Written here rather than
// by QSettings because its writer costs about 25 ms per megabyte of text,
// and the questions box writes its whole text on every keystroke.
#ifndef POLLWICK_WINDOW_INI_TEXT_H_
#define POLLWICK_WINDOW_INI_TEXT_H_

#include <QByteArray>
#include <QStringView>

namespace pollwick::ini {

// Appends `name` as a key of the file.
void AppendKey(QStringView name, QByteArray& out);

// What stands for a line break in a text handed to AppendText.
enum class LineBreaks {
  kAsWritten,  // whatever the text holds, stored as it is
  // The paragraph and line separators of a multi-line box (U+2029, U+2028),
  // stored as CR LF: the box's raw text needs no CR LF copy first.
  kBoxSeparators,
};

// Appends `text` as the value of a key, in UTF-8 with QSettings' escapes.
// Where QSettings' own writer would change the text on the way back (a
// leading byte order mark, a lone surrogate), the character is escaped so
// that it comes back unchanged.
void AppendText(QStringView text, QByteArray& out,
                LineBreaks breaks = LineBreaks::kAsWritten);

// The key as QSettings reads it: "\" is "/", "%XX" and "%UXXXX" are
// characters.
QString UnescapedKey(QByteArrayView key);

}  // namespace pollwick::ini

#endif  // POLLWICK_WINDOW_INI_TEXT_H_

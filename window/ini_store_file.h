// The settings store's own writer of its INI file, used where QSettings keeps
// the store as one (Linux and the other Unix systems but macOS).
//
// QSettings' writer costs about 25 ms per megabyte of text, and the questions
// box writes its whole text on every keystroke. This one writes a value the
// way QSettings would, so that QSettings reads back exactly the names and
// texts written: under a lock that every running copy of the program takes,
// from the file as it is on disk at that moment, so that a value another copy
// wrote meanwhile is kept, and through a new file that replaces the old one
// only once it is synced, so that neither a reader nor a killed program ever
// sees half a file.
#ifndef POLLWICK_WINDOW_INI_STORE_FILE_H_
#define POLLWICK_WINDOW_INI_STORE_FILE_H_

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace pollwick {
namespace ini {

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

// The new file is the old one with the bytes [from, to) replaced by `lead`,
// the value's text (AppendText) and `trail`.
struct ValueSlot {
  qsizetype from = 0;
  qsizetype to = 0;
  QByteArray lead;
  QByteArray trail;
};

// The slot of the key `name` in the General section of `file`: the value of
// its last line there, which is the one QSettings keeps, or else a new line
// at the head of the section. Nothing when QSettings would find a fault in
// the file, a line that is neither key, section nor comment: such a file is
// left to QSettings, which rewrites it whole.
std::optional<ValueSlot> FindValueSlot(QByteArrayView file, QStringView name);

}  // namespace ini

class IniStoreFile {
 public:
  explicit IniStoreFile(QString path);

  // Stores `text` whole as the value `name` of the General section. False
  // when the value is not written: the file cannot be locked, read or
  // replaced, or has a fault that QSettings would complain about; the file
  // is then as it was, for QSettings to write.
  bool Write(QStringView name, QStringView text,
             ini::LineBreaks breaks = ini::LineBreaks::kAsWritten);

 private:
  bool Read(int fd);
  std::optional<ini::ValueSlot> SlotOf(QStringView name) const;

  QString path_;
  // The buffers live from one write to the next, so that a long text does
  // not cost fresh memory on every keystroke.
  QByteArray file_;     // the file as it was read
  QByteArray written_;  // the file as this object last wrote it
  QByteArray next_;
  // Where the value last written lies in `written_`: while the file is still
  // as written, typing on in the same box needs no search.
  QString written_name_;
  qsizetype written_from_ = 0;
  qsizetype written_to_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_INI_STORE_FILE_H_

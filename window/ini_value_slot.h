// Where one value of the store's INI file lies, found the way QSettings reads
// the file, so that a write can replace just that value and keep every other
// byte of the file as it was.
#ifndef POLLWICK_WINDOW_INI_VALUE_SLOT_H_
#define POLLWICK_WINDOW_INI_VALUE_SLOT_H_

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <optional>

namespace pollwick::ini {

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

}  // namespace pollwick::ini

#endif  // POLLWICK_WINDOW_INI_VALUE_SLOT_H_

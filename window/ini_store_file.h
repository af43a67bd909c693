// Writes one value into the store's INI file as QSettings would, only
// faster: under a lock that every running copy of the program takes, from
// the file as it is on disk at that moment, so that a value another copy
// wrote meanwhile is kept, and through a new file that replaces the old one
// only once it is synced, so that neither a reader nor a killed program ever
// sees half a file.
#ifndef POLLWICK_WINDOW_INI_STORE_FILE_H_
#define POLLWICK_WINDOW_INI_STORE_FILE_H_

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

#include "window/ini_text.h"
#include "window/ini_value_slot.h"

namespace pollwick {

class IniStoreFile {
 public:
  enum class Outcome {
    kWritten,
    // The file has a fault that QSettings would complain about; it is left
    // as it was, for QSettings to rewrite.
    kUneditable,
    kFailed,
  };

  explicit IniStoreFile(QString path);

  // Stores `text` whole as the value `name` of the General section.
  Outcome Write(QStringView name, QStringView text,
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

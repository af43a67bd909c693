// The settings store of a test, in a folder of its own instead of the user's.
#ifndef POLLWICK_TESTS_WINDOW_STORE_FOLDER_H_
#define POLLWICK_TESTS_WINDOW_STORE_FOLDER_H_

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>

namespace pollwick::testing {

class StoreFolder {
 public:
  StoreFolder() { RedirectTo(folder_.path()); }

  // Sends the store to `path`, which need not be a usable folder.
  static void RedirectTo(const QString& path) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  }

  QString path() const { return folder_.path(); }

  // The value as the file on disk holds it right now, or nothing when the
  // file has no such value. A copy of the file is read, so that nothing a
  // running program keeps in memory can answer instead of the disk.
  std::optional<QString> OnDisk(const QString& name) {
    const QString copy =
        folder_.filePath(QStringLiteral("copy%1.conf").arg(++copies_));
    QFile::copy(folder_.filePath(QStringLiteral("Brenlow/Pollwick.conf")),
                copy);
    QSettings file(copy, QSettings::IniFormat);
    if (!file.contains(name)) return std::nullopt;
    return file.value(name).toString();
  }

  // The store file's bytes as they are on disk now.
  QByteArray FileBytes() const {
    QFile file(folder_.filePath(QStringLiteral("Brenlow/Pollwick.conf")));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

  // Stores a value the way an earlier run of the program would have.
  void Preset(const QString& name, const QString& text) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                    QStringLiteral("Brenlow"), QStringLiteral("Pollwick"));
    store.setValue(name, text);
  }

 private:
  QTemporaryDir folder_;
  int copies_ = 0;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_WINDOW_STORE_FOLDER_H_

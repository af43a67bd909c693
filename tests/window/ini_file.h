// INI files in a folder of a test's own, read and written by QSettings: the
// judge of what the store's own writer puts into the file.
#ifndef POLLWICK_TESTS_WINDOW_INI_FILE_H_
#define POLLWICK_TESTS_WINDOW_INI_FILE_H_

#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

namespace pollwick::testing {

class IniFolder {
 public:
  // What QSettings reads from a file of `bytes`: every key with its value,
  // and whether it found a fault. Each file has a name of its own, so that
  // nothing QSettings keeps of an earlier file answers instead.
  struct Reading {
    QMap<QString, QVariant> values;
    QSettings::Status status;
  };
  Reading Read(const QByteArray& bytes) {
    const QString path = NewPath();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    Reading reading;
    for (const QString& key : settings.allKeys()) {
      reading.values[key] = settings.value(key);
    }
    reading.status = settings.status();
    return reading;
  }

  // The value of `key` that QSettings reads from `bytes`.
  QVariant Value(const QByteArray& bytes, const QString& key) {
    return Read(bytes).values.value(key);
  }

  // The file QSettings writes for `key` = `text`.
  QByteArray Written(const QString& key, const QString& text) {
    const QString path = NewPath();
    {
      QSettings settings(path, QSettings::IniFormat);
      settings.setValue(key, text);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

 private:
  QString NewPath() {
    return folder_.filePath(QStringLiteral("%1.conf").arg(++files_));
  }

  QTemporaryDir folder_;
  int files_ = 0;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_WINDOW_INI_FILE_H_

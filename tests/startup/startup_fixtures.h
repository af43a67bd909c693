// What the start-up tests share: a program folder of their own, and the
// warnings that a piece of start-up prints.
#ifndef POLLWICK_TESTS_STARTUP_STARTUP_FIXTURES_H_
#define POLLWICK_TESTS_STARTUP_STARTUP_FIXTURES_H_

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>

namespace pollwick::testing {

// A temporary folder that stands beside the program.
class ProgramFolder {
 public:
  QString path() const { return folder_.path(); }
  QString operator/(const QString& relative) const {
    return folder_.filePath(relative);
  }

  void MakeFolder(const QString& relative) const {
    QDir(path()).mkpath(relative);
  }
  void Write(const QString& relative, const QByteArray& bytes) const {
    MakeFolder(QFileInfo(relative).path());
    QFile file(*this / relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Replaces the file by a new one in one step, as editors save.
  void Replace(const QString& relative, const QByteArray& bytes) const {
    QSaveFile file(*this / relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
  }
  void WritePicture(const QString& relative, int width, int height) const {
    MakeFolder(QFileInfo(relative).path());
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(*this / relative, "PNG"));
  }

 private:
  QTemporaryDir folder_;
};

// Every line that `action` prints on standard error.
inline QStringList StderrLines(const std::function<void()>& action) {
  ::testing::internal::CaptureStderr();
  action();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  return QString::fromStdString(printed).split('\n', Qt::SkipEmptyParts);
}

// The program's own warnings among them; the platform may add notes of its
// own.
inline QStringList WarningsOf(const std::function<void()>& action) {
  return StderrLines(action).filter(QRegularExpression("^pollwick: "));
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_STARTUP_STARTUP_FIXTURES_H_

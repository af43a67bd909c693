// The real program with its window, offscreen. The message boxes it shows
// are noted by the box recorder preloaded into it and answered at once.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace pollwick {
namespace {

// The start of a picture, and no "=" on its first line.
constexpr char kGarbage[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR[=\"\xff\xfe;\n\x7f\x80=\x81\n";

class RealWindowTest : public ::testing::Test {
 protected:
  QString StoreFile() const {
    return home_.filePath(QStringLiteral("config/Brenlow/Pollwick.conf"));
  }

  // Starts the program, waits until its start-up has filled the boxes and
  // written them back, ends it, and returns the boxes it showed meanwhile.
  QStringList BoxesOfAStart() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", home_.path());
    environment.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", home_.path());
    environment.insert("LD_PRELOAD", POLLWICK_BOX_RECORDER);
    environment.insert("POLLWICK_BOX_LOG", home_.filePath("boxes"));
    // No browser to be found when a start opens the home page.
    environment.insert("PATH", home_.path());
    // A sanitized program wants its runtime first of all libraries.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") +
                                           ":verify_asan_link_order=0");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(POLLWICK_BINARY), {});
    EXPECT_TRUE(program.waitForStarted());
    // The last box to be loaded is the message.
    const QDeadlineTimer deadline(60000);
    while (!ReadFile(StoreFile()).contains("Message=") &&
           !deadline.hasExpired() && program.state() == QProcess::Running) {
      QThread::msleep(20);
    }
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
    return QString::fromUtf8(ReadFile(home_.filePath("boxes")))
        .split(u'\n', Qt::SkipEmptyParts);
  }

  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir home_;
};

TEST_F(RealWindowTest, StartsWithoutABoxOnAFirstStart) {
  EXPECT_EQ(BoxesOfAStart(), QStringList());
}

TEST_F(RealWindowTest, ADamagedSettingsFileGivesOneWarningBox) {
  QDir(home_.path()).mkpath(QStringLiteral("config/Brenlow"));
  QFile store(StoreFile());
  ASSERT_TRUE(store.open(QIODevice::WriteOnly));
  store.write(kGarbage, sizeof kGarbage - 1);
  store.close();

  const QStringList boxes = BoxesOfAStart();
  ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
  EXPECT_EQ(boxes[0],
            "Pollwick|The settings could not be read: " + StoreFile() +
                " (its content is not in a readable format).\\n\\nWhat you "
                "type stays in the boxes, but it may not come back at the "
                "next start. This warning is shown once.");
}

}  // namespace
}  // namespace pollwick

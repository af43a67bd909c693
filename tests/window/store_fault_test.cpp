// Stores that cannot be read or written do not stop the window: it starts
// with the defaults, keeps what is typed and says so in one warning box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

#include "tests/window/main_window_fixture.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using testing::MainWindowTest;
using testing::StoreFolder;

// The start of a picture, and no "=" on its first line.
constexpr char kGarbage[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0[=\"\xff\xfe;\n\x7f\x80=\x81\n";

QString FileIn(const QString& folder, const QByteArray& bytes) {
  QDir(folder).mkpath(QStringLiteral("Brenlow"));
  QFile file(folder + QStringLiteral("/Brenlow/Pollwick.conf"));
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return folder;
}

// The tests run as root in CI, so file modes keep nothing out: each of these
// stops even root, by what is in the store's way rather than by permission.
const struct BrokenStore {
  const char* what;
  // Breaks the store in the given empty folder; returns the folder to send
  // the store to.
  std::function<QString(const QString& folder)> make;
  bool repaired_by_writing;
} kBrokenStores[] = {
    {"a store file full of garbage",
     [](const QString& folder) {
       return FileIn(folder, QByteArray(kGarbage, sizeof kGarbage - 1));
     },
     true},
    {"a folder where the store file belongs",
     [](const QString& folder) {
       QDir(folder).mkpath(QStringLiteral("Brenlow/Pollwick.conf"));
       return folder;
     },
     false},
    {"a file where the store's folder belongs",
     [](const QString& folder) {
       QFile(folder + QStringLiteral("/Brenlow")).open(QIODevice::WriteOnly);
       return folder;
     },
     false},
    // Nothing can be made under /proc but what the kernel puts there.
    {"a store under /proc",
     [](const QString&) { return QStringLiteral("/proc/pollwick-store"); },
     false},
};

TEST_F(MainWindowTest, ABrokenStoreGivesTheDefaultsAndOneWarning) {
  for (const BrokenStore& broken : kBrokenStores) {
    SCOPED_TRACE(broken.what);
    QTemporaryDir folder;
    StoreFolder::RedirectTo(broken.make(folder.path()));
    dialogs_.messages.clear();
    Restart();
    for (const char* empty : {"Text1", "Text2", "Text3", "Text7"}) {
      EXPECT_EQ(TextOf(empty), "") << empty;
    }
    EXPECT_EQ(TextOf("Text4"), "/home/tester/Desktop/");

    QTest::keyClicks(Area("Text2"), "[1] Still here?");
    QTest::keyClick(Area("Text2"), Qt::Key_Return);
    QTest::keyClicks(Line("Text1"), "Kept");
    EXPECT_EQ(TextOf("Text2"), "[1] Still here?\r\n");
    EXPECT_EQ(TextOf("Text1"), "Kept");
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs_.messages[0].title, "Pollwick");
    EXPECT_TRUE(dialogs_.messages[0].text.contains("Brenlow/Pollwick.conf"));

    if (broken.repaired_by_writing) {
      dialogs_.messages.clear();
      Restart();
      EXPECT_EQ(TextOf("Text2"), "[1] Still here?\r\n");
      EXPECT_EQ(TextOf("Text1"), "Kept");
      EXPECT_THAT(dialogs_.messages, ElementsAre());
    }
  }
}

}  // namespace
}  // namespace pollwick

// The files that ship beside the program: as the build lays them out, as the
// program reads them, and as `cmake --install` installs them.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "startup/pictures.h"
#include "startup/startup.h"
#include "tests/startup/startup_fixtures.h"
#include "tests/window/recorders.h"
#include "tests/window/store_folder.h"
#include "window/shell.h"

namespace pollwick {
namespace {

using testing::ProgramFolder;
using testing::WarningsOf;

// The cursor comes from the build folder's HAND-M.CUR. The image reader check first shows that Qt
// can decode that file on its own. HandCursor must then load it without a single warning, as a 32
// by 32 bitmap whose hot spot sits at (5, 0).
TEST(HandCursorTest, TheBuiltCursorIsAHandWithItsHotSpotAtTheFingertip) {
  EXPECT_TRUE(QImageReader(POLLWICK_BUILD_FOLDER "/HAND-M.CUR").canRead());
  std::optional<QCursor> cursor;
  EXPECT_TRUE(WarningsOf([&] {
                cursor = HandCursor(POLLWICK_BUILD_FOLDER);
              }).isEmpty());
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor->hotSpot(), QPoint(5, 0));
  const QImage image = cursor->pixmap().toImage();
  ASSERT_EQ(image.size(), QSize(32, 32));
  // Opaque at the fingertip, see-through in the far corner.
  EXPECT_EQ(qAlpha(image.pixel(5, 0)), 255);
  EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0);
}

// A missing cursor file is normal and stays silent. A file that exists but cannot be decoded gives
// no cursor and exactly one warning naming the file.
TEST(HandCursorTest, AbsentIsQuietAndUnreadableWarns) {
  ProgramFolder folder;
  std::optional<QCursor> cursor;
  EXPECT_TRUE(
      WarningsOf([&] { cursor = HandCursor(folder.path()); }).isEmpty());
  EXPECT_FALSE(cursor.has_value());

  folder.Write("HAND-M.CUR", "no cursor in here");
  const QStringList warnings =
      WarningsOf([&] { cursor = HandCursor(folder.path()); });
  EXPECT_FALSE(cursor.has_value());
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith("pollwick: " + (folder / "HAND-M.CUR")));
  EXPECT_TRUE(warnings[0].endsWith("; the standard pointer stays"));
}

// An install puts the program into bin/ and its files into share/pollwick/;
// every file the program looks for is found there too.
TEST(ShippedFilesTest, AreFoundWhereAnInstallPutsThem) {
  testing::StoreFolder store;
  ProgramFolder prefix;
  // The path is relative to the prefix and ends in a slash, so prefix / shared + a name joins
  // without another separator.
  const QString shared = QStringLiteral("share/pollwick/");
  prefix.MakeFolder("bin");
  prefix.MakeFolder(shared);
  ASSERT_TRUE(QFile::copy(POLLWICK_BUILD_FOLDER "/HAND-M.CUR",
                          prefix / shared + "HAND-M.CUR"));
  // Each shipped file gets content the checks below can recognise: the style sheet text, a 30 by
  // 20 splash picture and a GIF header.
  prefix.Write(shared + "x/o.cjs", "QGroupBox { }");
  prefix.WritePicture(shared + "Splash/logo.png", 30, 20);
  prefix.Write(shared + "background.gif", "GIF89a");
  testing::RecordingDialogs dialogs;
  testing::RecordingShell shell;
  // The program sees itself in prefix/bin, so every file it looks for has to be found from there
  // in share/pollwick.
  shell.program_folder = prefix / "bin";
  WindowProgram program(dialogs, shell);
  bool splash_shown = false;
  // A zero timer fires only once RunStartup handles events, so it samples whether the splash is
  // visible while start-up is under way.
  QTimer::singleShot(0, [&] { splash_shown = program.splash().isVisible(); });

  EXPECT_TRUE(WarningsOf([&] {
                program.RunStartup(0, std::chrono::milliseconds(50));
              }).isEmpty());

  EXPECT_EQ(program.window().styleSheet(), "QGroupBox { }");
  // A bitmap shape shows that the installed HAND-M.CUR took the place of the standard pointing
  // hand.
  program.window().SetPointer(Qt::PointingHandCursor);
  EXPECT_EQ(program.window().cursor().shape(), Qt::BitmapCursor);
  EXPECT_TRUE(splash_shown);
  // The button fills Text3 with the full path of the background picture under the prefix.
  program.window().findChild<QPushButton*>("PushButton4")->click();
  EXPECT_EQ(program.window().findChild<QLineEdit*>("Text3")->text(),
            prefix.path() + "/share/pollwick/background.gif");
}

// The icon must list exactly the sizes in kIconSizes, in that order, and each pixmap it gives must
// come out at the size asked for.
TEST(ApplicationIconTest, HoldsOneDrawingAtEachSize) {
  const QIcon icon = ApplicationIcon();
  QList<QSize> sizes;
  for (const int size : kIconSizes) sizes.append(QSize(size, size));
  EXPECT_EQ(icon.availableSizes(), sizes);
  for (const QSize& size : sizes) {
    EXPECT_EQ(icon.pixmap(size).size(), size);
  }
}

// Runs a real cmake --install into a temporary prefix. It then checks the files laid out, that
// ShippedFile finds them from bin/, that the installed program makes the sample's pages, and the
// menu entry with its icons.
TEST(InstallTest, LaysOutTheProgramItsFilesAndAMenuEntry) {
  ProgramFolder prefix;
  QProcess install;
  install.start(POLLWICK_CMAKE,
                {"--install", POLLWICK_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_TRUE(install.waitForFinished(60000));
  ASSERT_EQ(install.exitCode(), 0)
      << install.readAllStandardError().toStdString();

  for (const char* file :
       {"bin/pollwick", "share/pollwick/background.gif",
        "share/pollwick/HAND-M.CUR", "share/man/man1/pollwick.1.gz",
        "share/bash-completion/completions/pollwick",
        "lib/systemd/system/pollwick.service", "etc/default/pollwick"}) {
    EXPECT_TRUE(QFileInfo::exists(prefix / file)) << file;
  }
  EXPECT_TRUE(QFileInfo(prefix / "bin/pollwick").isExecutable());
  EXPECT_EQ(ShippedFile(prefix / "bin", "HAND-M.CUR"),
            prefix / "share/pollwick/HAND-M.CUR");

  // The sample's picture is found where the install put it.
  ProgramFolder pages;
  QProcess generate;
  // The installed program runs here, so generating the sample tests its lookup from the prefix's
  // bin/.
  generate.start(prefix / "bin/pollwick",
                 {"generate", "--sample", "--output", pages.path()});
  ASSERT_TRUE(generate.waitForFinished(60000));
  EXPECT_EQ(generate.exitCode(), 0)
      << generate.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(pages / "background.gif"));

  // The menu entry is read as an INI file, which its groups of Key=Value lines allow.
  QSettings entry(prefix / "share/applications/pollwick.desktop",
                  QSettings::IniFormat);
  entry.beginGroup("Desktop Entry");
  EXPECT_EQ(entry.value("Type").toString(), "Application");
  EXPECT_EQ(entry.value("Exec").toString(), "pollwick");
  // QSettings reads the list's closing ";" as the start of a comment.
  EXPECT_EQ(entry.value("Actions").toString(), "collect");
  const QString icon_name = entry.value("Icon").toString();
  entry.endGroup();
  entry.beginGroup("Desktop Action collect");
  EXPECT_EQ(entry.value("Name").toString(), "Collect answers");
  EXPECT_EQ(entry.value("Exec").toString(), "pollwick collect");
  entry.endGroup();
  // Each size n must be installed as an n by n picture under share/icons/hicolor/nxn/apps, named
  // after the entry's Icon value.
  for (const int size : kIconSizes) {
    const QString icon =
        prefix / QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png")
                     .arg(size)
                     .arg(icon_name);
    EXPECT_EQ(QImageReader(icon).size(), QSize(size, size)) << size;
  }
}

}  // namespace
}  // namespace pollwick

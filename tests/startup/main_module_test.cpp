/*
 * Checks how Main centres its window and finds its folders and files. Centring is tested as bare
 * arithmetic on one axis, and on a real widget against the primary screen, including windows
 * larger than the screen. The folder tests point HOME at a temporary folder, so the desktop folder
 * and its fallback depend on the test alone.
 */
#include "startup/main_module.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

namespace pollwick {
namespace {

// Each edge is (screen - window) / 2 kept as a float: 19200 - 8041 gives 5579.5 with no rounding,
// and a window larger than the screen gives a negative edge, here -5580.
TEST(CenteredEdgeTest, HalvesTheDifferenceInFloatingPoint) {
  const struct {
    float screen, window, edge;
  } cases[] = {
      {19200, 8040, 5580},
      {19200, 8041, 5579.5f},
      {8040, 19200, -5580},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main::CenteredEdge(c.screen, c.window), c.edge);
  }
}

TEST(CenterOnScreenTest, CentresTheWholeWindowOnTheWholeScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget window;
  window.resize(536, 607);
  Main::CenterOnScreen(window);
  // Half a pixel either way: the window stands on whole pixels.
  EXPECT_NEAR(window.x(), screen.x() + (screen.width() - 536) / 2.0, 0.5);
  EXPECT_NEAR(window.y(), screen.y() + (screen.height() - 607) / 2.0, 0.5);

  // A window 100 pixels wider than the screen starts 50 pixels left of it, so it overhangs equally
  // on both sides.
  window.resize(screen.width() + 100, 100);
  Main::CenterOnScreen(window);
  EXPECT_EQ(window.x(), screen.x() - 50);
}

// A home folder of the test's own, with or without a desktop in it.
class DesktopFolderTest : public ::testing::Test {
 protected:
  // HOME is saved before it is replaced, and it is restored in the destructor before the temporary
  // folder is removed.
  DesktopFolderTest() : old_home_(qgetenv("HOME")) {
    qputenv("HOME", home_.path().toUtf8());
  }
  ~DesktopFolderTest() override { qputenv("HOME", old_home_); }

  QTemporaryDir home_;
  QByteArray old_home_;
};

TEST_F(DesktopFolderTest, TheBufferHoldsThePathOneNulAndSpaces) {
  QDir(home_.path()).mkdir("Desktop");
  const QString desktop = home_.path() + "/Desktop";
  const QString buffer = Main::SpecialFolderPath(Main::kDesktopFolderId);
  ASSERT_EQ(buffer.size(), Main::kPathBufferLength);
  EXPECT_EQ(buffer.left(desktop.size()), desktop);
  EXPECT_EQ(buffer[desktop.size()], QChar(0));
  EXPECT_EQ(buffer.count(QChar(0)), 1);
  EXPECT_EQ(buffer.mid(desktop.size() + 1),
            QString(Main::kPathBufferLength - desktop.size() - 1, ' '));
  EXPECT_EQ(Main::SpecialFolderPath(5), "") << "only the desktop is known";

  EXPECT_EQ(Main::FolderWithSeparator(), desktop + "/");
}

TEST_F(DesktopFolderTest, WithoutADesktopTheHomeFolderStandsIn) {
  EXPECT_EQ(Main::FolderWithSeparator(), home_.path() + "/");
}

TEST(FileExistsTest, TellsFilesFromEverythingElseWithoutThrowing) {
  QTemporaryDir folder;
  // Opening the file for writing creates it empty, and it is closed at the end of the statement,
  // so only its existence is tested.
  QFile(folder.filePath("page.htm")).open(QIODevice::WriteOnly);
  EXPECT_TRUE(Main::FileExists(folder.filePath("page.htm")));
  EXPECT_FALSE(Main::FileExists(""));
  EXPECT_FALSE(Main::FileExists(folder.filePath("missing/page.htm")));
  EXPECT_FALSE(Main::FileExists(folder.filePath("page.htm") + QChar(0)));
}

}  // namespace
}  // namespace pollwick

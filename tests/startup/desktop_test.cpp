#include "startup/desktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

namespace pollwick {
namespace {

TEST(CenterTest, CentresTheWholeWindowOnTheWholeScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget window;
  window.resize(536, 607);
  desktop::Center(window);
  // Half a pixel either way: the window stands on whole pixels.
  EXPECT_NEAR(window.x(), screen.x() + (screen.width() - 536) / 2.0, 0.5);
  EXPECT_NEAR(window.y(), screen.y() + (screen.height() - 607) / 2.0, 0.5);

  window.resize(screen.width() + 100, 100);
  desktop::Center(window);
  EXPECT_EQ(window.x(), screen.x() - 50);
  // A half pixel goes away from the middle, on either side.
  window.resize(screen.width() + 101, screen.height() - 1);
  desktop::Center(window);
  EXPECT_EQ(window.pos(), screen.topLeft() + QPoint(-51, 1));
}

// A home folder of the test's own, with or without a desktop in it.
class DesktopFolderTest : public ::testing::Test {
 protected:
  DesktopFolderTest() : old_home_(qgetenv("HOME")) {
    qputenv("HOME", home_.path().toUtf8());
  }
  ~DesktopFolderTest() override { qputenv("HOME", old_home_); }

  QTemporaryDir home_;
  QByteArray old_home_;
};

TEST_F(DesktopFolderTest, TheDesktopEndsInOneSeparator) {
  QDir(home_.path()).mkdir("Desktop");
  EXPECT_EQ(desktop::Folder(), home_.path() + "/Desktop/");
}

TEST_F(DesktopFolderTest, WithoutADesktopTheHomeFolderStandsIn) {
  EXPECT_EQ(desktop::Folder(), home_.path() + "/");
}

// The handler runs in the output folder, so the page must be named in full.
TEST(DefaultHandlerTest, NamesThePageByItsFullPath) {
  const QString page = QStringLiteral("out/My Survey.htm");
  const desktop::HandlerCommand command = desktop::DefaultHandlerFor(page);
  ASSERT_FALSE(command.arguments.isEmpty());
  EXPECT_EQ(command.arguments.last(),
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(page)));
  EXPECT_EQ(
      desktop::DefaultHandlerFor(QStringLiteral("/srv/p.htm")).arguments.last(),
      QDir::toNativeSeparators(QStringLiteral("/srv/p.htm")));
}

TEST(DefaultHandlerTest, PassesAnAddressAsItIs) {
  const QString home = QStringLiteral("https://pollwick.example/");
  EXPECT_EQ(desktop::DefaultHandlerFor(home).arguments.last(), home);
}

}  // namespace
}  // namespace pollwick

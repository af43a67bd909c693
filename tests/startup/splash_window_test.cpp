/*
 * Tests SplashWindow through real Settings over a StoreFolder, so ShowAgain is read from and
 * written to the store on disk. ShowCounter watches the window's Show events, which lets a test
 * tell whether the window appeared without passing a callback. Fixture members are built in
 * declaration order: the store before the settings, the splash from the settings, and the counter
 * last, on the finished splash. Besides layout and the ShowAgain rule, the tests check that the
 * window is centred on the primary screen while it is up, and that the timed wait keeps handling
 * events without busy polling.
 */
#include "startup/splash_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <ctime>
#include <vector>

#include "tests/startup/startup_fixtures.h"
#include "tests/window/store_folder.h"
#include "window/settings.h"

namespace pollwick {
namespace {

using std::chrono::milliseconds;
using testing::ProgramFolder;
using testing::StoreFolder;
using testing::WarningsOf;

// Counts the times a window is shown.
class ShowCounter : public QObject {
 public:
  explicit ShowCounter(QWidget& window) { window.installEventFilter(this); }
  int shown = 0;

 protected:
  // Returning false lets the Show event still reach the window, so counting does not change what
  // the window does.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shown;
    return false;
  }
};

class SplashWindowTest : public ::testing::Test {
 protected:
  // Shows the splash for a short while; returns its warnings.
  QStringList Show(milliseconds shown_for = milliseconds(30)) {
    return WarningsOf([&] { splash_.ShowFor(folder_.path(), shown_for); });
  }
  template <typename T>
  T* Part(const char* name) {
    return splash_.findChild<T*>(QLatin1String(name));
  }

  StoreFolder store_;  // before the settings: they open the store there
  ProgramFolder folder_;
  // Any problem the settings report fails the test.
  Settings settings_{
      [](const QString& problem) { ADD_FAILURE() << problem.toStdString(); }};
  SplashWindow splash_{settings_};
  // It is declared after splash_ so it can install its filter on a window that is already built.
  ShowCounter counter_{splash_};
};

TEST_F(SplashWindowTest, LaysTheWindowOutAroundThePicture) {
  folder_.WritePicture("Splash/logo.png", 300, 200);  // 4500 x 3000 twips
  Show();
  EXPECT_EQ(splash_.size(), QSize(300, 220));
  EXPECT_EQ(Part<QLabel>("Image1")->geometry(), QRect(0, 0, 300, 220));
  EXPECT_EQ(Part<QCheckBox>("Check1")->geometry(), QRect(8, 194, 281, 25));
  EXPECT_EQ(Part<QWidget>("Line1")->geometry(), QRect(0, 0, 1, 668));
  EXPECT_EQ(Part<QWidget>("Line2")->geometry(), QRect(0, 0, 668, 1));
  // Here the right and bottom lines are checked whole: 1 wide at x 299 and 1 high at y 219, each
  // 668 long.
  EXPECT_EQ(Part<QWidget>("Line3")->geometry(), QRect(299, 0, 1, 668));
  EXPECT_EQ(Part<QWidget>("Line4")->geometry(), QRect(0, 219, 668, 1));
  EXPECT_EQ(splash_.windowTitle(), "Pollwick");
  EXPECT_TRUE(splash_.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(Part<QCheckBox>("Check1")->font(),
            QFont(QStringLiteral("Arial"), 9, QFont::Bold));
}

TEST_F(SplashWindowTest, ShowAgainDecidesAndOnlyANonNumberWarns) {
  const struct {
    std::optional<QString> stored;
    bool shown;
    int warnings;
  } cases[] = {
      {std::nullopt, true, 0}, {"0", true, 0},   {"0.0", true, 0},
      {"1", false, 0},         {"-3", false, 0}, {"0.5", false, 0},
      {"yes", true, 1},        {"", true, 1},
  };
  folder_.WritePicture("Splash/logo.png", 30, 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)").toStdString());
    // Each case needs its own store and settings, so the preset value is what the new splash
    // reads.
    StoreFolder store;
    if (c.stored) store.Preset("ShowAgain", *c.stored);
    // Problems are ignored here; the warning count is checked on standard error instead.
    Settings settings([](const QString&) {});
    SplashWindow splash(settings);
    ShowCounter counter(splash);
    const QStringList warnings =
        WarningsOf([&] { splash.ShowFor(folder_.path(), milliseconds(1)); });
    EXPECT_EQ(counter.shown, c.shown ? 1 : 0);
    EXPECT_EQ(warnings.size(), c.warnings);
    if (c.warnings == 1) {
      EXPECT_TRUE(warnings[0].contains('"' + *c.stored + '"'));
    }
  }
}

TEST_F(SplashWindowTest, NothingToShowReturnsAtOnceWithoutAWord) {
  const std::function<void(const ProgramFolder&)> layouts[] = {
      [](const ProgramFolder&) {},
      [](const ProgramFolder& f) { f.MakeFolder("Splash"); },
      [](const ProgramFolder& f) {
        f.MakeFolder("Splash/inner");
        f.WritePicture("Splash/.hidden.png", 30, 20);
      },
  };
  for (const auto& lay_out : layouts) {
    ProgramFolder folder;
    lay_out(folder);
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList warnings =
        WarningsOf([&] { splash_.ShowFor(folder.path(), milliseconds(2000)); });
    // The shared counter must stay at zero across all three layouts, since a show in any of them
    // would raise it.
    EXPECT_EQ(counter_.shown, 0);
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_TRUE(warnings.isEmpty());
  }
}

TEST_F(SplashWindowTest, ShowsOnlyTheFirstPictureByName) {
  folder_.WritePicture("Splash/b.png", 50, 10);
  folder_.WritePicture("Splash/a.png", 40, 30);
  Show();
  EXPECT_EQ(splash_.size(), QSize(40, 50));
}

TEST_F(SplashWindowTest, AFileThatIsNoPictureShowsNothingWithOneWarning) {
  folder_.Write("Splash/logo.png", "not a picture at all");
  const QStringList warnings = Show();
  EXPECT_EQ(counter_.shown, 0);
  EXPECT_FALSE(splash_.isVisible());
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith(
      "pollwick: " + (folder_ / "Splash/logo.png") + ": not a picture that "));
  EXPECT_TRUE(warnings[0].endsWith("; no splash is shown"));
}

TEST_F(SplashWindowTest, TheWindowAndTheBoxAreWhite) {
  folder_.WritePicture("Splash/logo.png", 300, 200);
  Show();
  auto* check = Part<QCheckBox>("Check1");
  // Right of the caption, where only the box's background shows.
  const QImage box = check->grab().toImage();
  EXPECT_EQ(box.pixelColor(box.width() - 2, box.height() / 2),
            QColor(Qt::white));
  // The strip below the picture, right of the box.
  const QImage window = splash_.grab().toImage();
  EXPECT_EQ(window.pixelColor(295, 210), QColor(Qt::white));
}

TEST_F(SplashWindowTest, EveryClickOfTheBoxIsStoredAtOnce) {
  auto* check = Part<QCheckBox>("Check1");
  EXPECT_EQ(check->text(), "Hide this at next startup");
  EXPECT_FALSE(check->isChecked());
  for (const char* stored : {"1", "0", "1"}) {
    check->click();
    // Each click reaches the store on disk at once, alternating 1, 0, 1.
    EXPECT_EQ(store_.OnDisk("ShowAgain"), stored);
  }
}

TEST_F(SplashWindowTest, CentredWhileShownAndTheBoxWorksUntilItHides) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  bool visible_meanwhile = false;
  QPoint centre_meanwhile;
  QTimer::singleShot(10, [&] {
    visible_meanwhile = splash_.isVisible();
    Part<QCheckBox>("Check1")->click();
  });
  // Late enough for the window system to have placed the window.
  QTimer::singleShot(
      100, [&] { centre_meanwhile = splash_.frameGeometry().center(); });
  QElapsedTimer elapsed;
  elapsed.start();
  Show(milliseconds(150));
  // The 100 ms sample falls inside the 150 ms show.
  EXPECT_TRUE(visible_meanwhile);
  const QPoint off_centre =
      centre_meanwhile - QGuiApplication::primaryScreen()->geometry().center();
  // The frame's centre may differ from the screen's by at most two pixels in x and y together.
  EXPECT_LE(off_centre.manhattanLength(), 2);
  EXPECT_EQ(store_.OnDisk("ShowAgain"), "1");
  // The click cuts nothing short.
  EXPECT_GE(elapsed.elapsed(), 150);
  EXPECT_FALSE(splash_.isVisible());
}

TEST_F(SplashWindowTest, WaitsItsTimeWhileEventsAreHandledAndNoCoreSpins) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  int handled = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++handled; });
  // A 20 ms ticker over 400 ms would fire about twenty times. Requiring only five leaves room for
  // a slow machine while still proving that events ran.
  ticker.start(20);
  QElapsedTimer elapsed;
  elapsed.start();
  // std::clock measures the processor time used by the process, not wall time.
  const std::clock_t processor_before = std::clock();

  Show(milliseconds(400));

  const double processor_ms =
      1000.0 * static_cast<double>(std::clock() - processor_before) /
      CLOCKS_PER_SEC;
  EXPECT_GE(elapsed.elapsed(), 400);
  // The upper bound catches a wait that overshoots badly.
  EXPECT_LT(elapsed.elapsed(), 2000);
  EXPECT_GE(handled, 5);
  // A loop that polls the clock would burn about the whole wait.
  EXPECT_LT(processor_ms, 100.0);
}

}  // namespace
}  // namespace pollwick

/*
 * Tests Splash, the start-up window that shows the first picture in a Splash folder with a check
 * box strip under it, and LayOutSplash, which computes that layout from the picture's size. Splash
 * reads and writes its ShowAgain choice through StoredValues. FakeValues keeps those values in a
 * map with a log of writes, so a test can seed a value and see every write in order. Show wraps
 * SplashShow with warning capture and passes a centring callback that records whether the window
 * was already visible.
 */
#include "startup/splash.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <map>
#include <vector>

#include "startup/splash_layout.h"
#include "tests/startup/startup_fixtures.h"

namespace pollwick {
namespace {

using std::chrono::milliseconds;
using testing::ProgramFolder;
using testing::WarningsOf;

class FakeValues : public StoredValues {
 public:
  // Absent names give back the caller's default, which is how an unset ShowAgain reaches Splash.
  QString Read(const QString& name, const QString& default_text) override {
    const auto found = values.find(name);
    return found == values.end() ? default_text : found->second;
  }
  void Write(const QString& name, const QString& text) override {
    values[name] = text;
    writes.push_back(name + "=" + text);
  }

  std::map<QString, QString> values;
  std::vector<QString> writes;
};

TEST(LayOutSplashTest, PutsTheStripTheCheckBoxAndTheFrameAroundThePicture) {
  // A 4500 by 3000 picture gains a 300-high strip below it, so image and window are 4500 by 3300;
  // the box sits in that strip, from 2905 to 3280.
  const SplashLayout layout = LayOutSplash(QSize(4500, 3000));
  EXPECT_EQ(layout.image, QSize(4500, 3300));
  EXPECT_EQ(layout.window, QSize(4500, 3300));
  EXPECT_EQ(layout.check, QRect(120, 2905, 4215, 375));
  // The four frame lines are 10000 long, longer than the window, and the right and bottom lines
  // sit 10 inside its edges, at 4490 and 3290.
  EXPECT_EQ(layout.lines[0], QLine(0, 0, 0, 10000));
  EXPECT_EQ(layout.lines[1], QLine(0, 0, 10000, 0));
  EXPECT_EQ(layout.lines[2], QLine(4490, 0, 4490, 10000));
  EXPECT_EQ(layout.lines[3], QLine(0, 3290, 10000, 3290));
}

class SplashTest : public ::testing::Test {
 protected:
  // Shows the splash for a short while, recording each centring with
  // whether the window was visible by then.
  QStringList Show(milliseconds shown_for = milliseconds(30)) {
    return WarningsOf([&] {
      splash_.SplashShow(
          folder_.path(),
          [this](QWidget& window) {
            centred_while_visible_.push_back(window.isVisible());
          },
          shown_for);
    });
  }
  bool Shown() const { return !centred_while_visible_.empty(); }
  template <typename T>
  T* Part(const char* name) {
    return splash_.findChild<T*>(QLatin1String(name));
  }

  ProgramFolder folder_;
  FakeValues values_;
  Splash splash_{values_};
  std::vector<bool> centred_while_visible_;
};

TEST_F(SplashTest, LaysTheWindowOutAroundThePicture) {
  folder_.WritePicture("Splash/logo.png", 300, 200);  // 4500 x 3000 twips
  Show();
  // At 15 per pixel, the 4500 by 3300 layout becomes 300 by 220, and the box top at 2905 rounds to
  // 194.
  EXPECT_EQ(splash_.size(), QSize(300, 220));
  EXPECT_EQ(Part<QLabel>("Image1")->geometry(), QRect(0, 0, 300, 220));
  EXPECT_EQ(Part<QCheckBox>("Check1")->geometry(), QRect(8, 194, 281, 25));
  EXPECT_EQ(Part<QWidget>("Line1")->geometry(), QRect(0, 0, 1, 668));
  EXPECT_EQ(Part<QWidget>("Line2")->geometry(), QRect(0, 0, 668, 1));
  EXPECT_EQ(Part<QWidget>("Line3")->geometry().left(), 299);
  EXPECT_EQ(Part<QWidget>("Line4")->geometry().top(), 219);
  EXPECT_EQ(splash_.windowTitle(), "Pollwick");
  EXPECT_TRUE(splash_.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(SplashTest, ShowAgainDecidesAndOnlyANonNumberWarns) {
  // A stored number other than zero hides the splash, whatever its sign or fraction. Zero in any
  // form, or no value at all, shows it. Text that is no number shows it with one warning that
  // quotes the text.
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
    FakeValues values;
    if (c.stored) values.values["ShowAgain"] = *c.stored;
    Splash splash(values);
    bool shown = false;
    const QStringList warnings = WarningsOf([&] {
      splash.SplashShow(
          folder_.path(), [&](QWidget&) { shown = true; }, milliseconds(1));
    });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(warnings.size(), c.warnings);
    if (c.warnings == 1) {
      EXPECT_TRUE(warnings[0].contains('"' + *c.stored + '"'));
    }
  }
}

TEST_F(SplashTest, NothingToShowReturnsAtOnceWithoutAWord) {
  // None of these layouts offers a visible picture file: there is no folder, an empty folder, or
  // only a subfolder and a hidden picture.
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
    bool shown = false;
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList warnings = WarningsOf([&] {
      splash_.SplashShow(
          folder.path(), [&](QWidget&) { shown = true; }, milliseconds(2000));
    });
    EXPECT_FALSE(shown);
    // Returning in under a second, though two seconds were asked, shows that no wait began.
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_TRUE(warnings.isEmpty());
  }
}

TEST_F(SplashTest, ShowsOnlyTheFirstPictureByName) {
  folder_.WritePicture("Splash/b.png", 50, 10);
  folder_.WritePicture("Splash/a.png", 40, 30);
  Show();
  // a.png wins over b.png even though it was written second, so the order is by name. Its 40 by 30
  // plus the 20-pixel strip gives 40 by 50.
  EXPECT_EQ(splash_.size(), QSize(40, 50));
}

TEST_F(SplashTest, AFileThatIsNoPictureShowsNothingWithOneWarning) {
  folder_.Write("Splash/logo.png", "not a picture at all");
  const QStringList warnings = Show();
  EXPECT_FALSE(Shown());
  EXPECT_FALSE(splash_.isVisible());
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith(
      "pollwick: " + (folder_ / "Splash/logo.png") + ": "));
  EXPECT_TRUE(warnings[0].endsWith("; no splash is shown"));
}

TEST_F(SplashTest, TheWindowAndTheBoxAreWhite) {
  folder_.WritePicture("Splash/logo.png", 300, 200);
  Show();
  auto* check = Part<QCheckBox>("Check1");
  // Right of the caption, where only the box's background shows.
  const QImage box = check->grab().toImage();
  EXPECT_EQ(box.pixelColor(box.width() - 2, box.height() / 2),
            QColor(Qt::white));
  // The strip below the picture, right of the box.
  const QImage window = splash_.grab().toImage();
  // Point (295, 210) is in the 20-pixel strip under the 300 by 200 picture, past the right end of
  // the box at 289.
  EXPECT_EQ(window.pixelColor(295, 210), QColor(Qt::white));
}

TEST_F(SplashTest, EveryClickOfTheBoxIsStoredAtOnce) {
  auto* check = Part<QCheckBox>("Check1");
  EXPECT_EQ(check->text(), "Hide this at next startup");
  EXPECT_FALSE(check->isChecked());
  check->click();
  EXPECT_EQ(values_.values["ShowAgain"], "1");
  check->click();
  check->click();
  // Each click writes at once, giving one write per click with the new state.
  EXPECT_EQ(values_.writes, (std::vector<QString>{"ShowAgain=1", "ShowAgain=0",
                                                  "ShowAgain=1"}));
}

TEST_F(SplashTest, ShownThenCentredAndTheBoxWorksUntilItHides) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  bool visible_meanwhile = false;
  QTimer::singleShot(10, [&] {
    visible_meanwhile = splash_.isVisible();
    Part<QCheckBox>("Check1")->click();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  Show(milliseconds(150));
  EXPECT_EQ(centred_while_visible_, std::vector<bool>{true});
  EXPECT_TRUE(visible_meanwhile);
  // The click made during the show was stored while the splash was up.
  EXPECT_EQ(values_.writes, std::vector<QString>{"ShowAgain=1"});
  // The click cuts nothing short.
  EXPECT_GE(elapsed.elapsed(), 150);
  EXPECT_FALSE(splash_.isVisible());
}

}  // namespace
}  // namespace pollwick

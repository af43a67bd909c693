/*
 * Drives the skin component through its numbered dispatch members and through ApplySkin, checking
 * where the style sheet lands. Each test writes the sheet to x/o.cjs in a fresh program folder.
 * The fixture gives the window a sheet of its own, so a skin that is refused or switched off must
 * hand that sheet back rather than leave the window empty. Attach loads the file, sets
 * window-only, sets the enabled switch and then applies the window, in that order, and stops the
 * test at the first refused call. The application's sheet is cleared on teardown, so a test that
 * moved the skin out to the application does not leave it on later ones.
 */
#include "startup/skin_framework.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTest>

#include "startup/apply_skin.h"
#include "tests/startup/startup_fixtures.h"

namespace pollwick {
namespace {

using testing::ProgramFolder;
using testing::StderrLines;
using testing::WarningsOf;
using K = DispatchKind;

const QByteArray kSkin = "QGroupBox { background-color: rgb(1, 2, 3); }";

class SkinFrameworkTest : public ::testing::Test {
 protected:
  SkinFrameworkTest() {
    window_.setStyleSheet(kOwnSheet);
    frame_ = new QGroupBox(&window_);
  }
  ~SkinFrameworkTest() override { qApp->setStyleSheet(QString()); }

  QString SkinPath() const { return folder_ / "x/o.cjs"; }
  DispatchResult Call(int member, K kind, const QVariantList& arguments) {
    return component_.Invoke(member, kind, arguments);
  }
  // Loads the skin file and attaches the window, as enabled.
  void Attach(bool enabled) {
    ASSERT_TRUE(Call(kSkinLoad, K::kMethod, {SkinPath(), QString()}).ok());
    ASSERT_TRUE(Call(kSkinWindowOnly, K::kPropertyPut, {true}).ok());
    ASSERT_TRUE(Call(kSkinEnabled, K::kPropertyPut, {enabled}).ok());
    ASSERT_TRUE(
        Call(kSkinApplyWindow, K::kMethod, {WindowHandle(window_)}).ok());
  }

  const QString kOwnSheet = QStringLiteral("QWidget { color: red; }");
  ProgramFolder folder_;
  QWidget window_;
  QGroupBox* frame_;
  SkinFramework component_;
};

TEST_F(SkinFrameworkTest, ApplySkinDrawsTheWindowInTheSheet) {
  folder_.Write("x/o.cjs", kSkin);
  const QStringList warnings = WarningsOf(
      [&] { ApplySkin(window_, {frame_}, folder_.path(), component_); });
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(window_.styleSheet(), QString(kSkin));
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  // The sheet reaches the frame: its background is the skin's.
  window_.resize(200, 100);
  frame_->setGeometry(10, 10, 100, 60);
  // Point (60, 50) lies inside the frame placed at (10, 10) with size 100 x 60, so its colour
  // shows that the group box rule reached the frame.
  EXPECT_EQ(window_.grab().toImage().pixelColor(60, 50), QColor(1, 2, 3));
}

TEST_F(SkinFrameworkTest, ASheetQtCannotParseLeavesThePlainWindow) {
  folder_.Write("x/o.cjs", "}} QWidget { {");
  const QPalette plain = window_.palette();
  const QStringList printed = StderrLines(
      [&] { ApplySkin(window_, {frame_}, folder_.path(), component_); });
  EXPECT_EQ(window_.styleSheet(), kOwnSheet);
  EXPECT_EQ(window_.palette().color(QPalette::Window),
            plain.color(QPalette::Window));
  // There must be exactly one program warning, and Qt's own parse complaint must not reach
  // standard error.
  ASSERT_EQ(printed.filter("pollwick: ").size(), 1)
      << printed.join("\n").toStdString();
  EXPECT_TRUE(printed.filter("Could not parse").isEmpty());
  EXPECT_EQ(printed.filter("pollwick: ")[0],
            "pollwick: " + SkinPath() +
                ": is not a style sheet that Qt can read; the window stays "
                "plain");
}

TEST_F(SkinFrameworkTest, TheSwitchesTakeTheSkinOffOrOutToTheApplication) {
  folder_.Write("x/o.cjs", kSkin);
  Attach(false);
  EXPECT_EQ(window_.styleSheet(), kOwnSheet);
  ASSERT_TRUE(Call(kSkinEnabled, K::kPropertyPut, {true}).ok());
  EXPECT_EQ(window_.styleSheet(), QString(kSkin));
  // Turning window-only off gives the window back its own sheet and puts the skin on the
  // application instead.
  ASSERT_TRUE(Call(kSkinWindowOnly, K::kPropertyPut, {false}).ok());
  EXPECT_EQ(window_.styleSheet(), kOwnSheet);
  EXPECT_EQ(qApp->styleSheet(), QString(kSkin));
  // Switching off while the skin is on the application clears the application's sheet.
  ASSERT_TRUE(Call(kSkinEnabled, K::kPropertyPut, {false}).ok());
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(SkinFrameworkTest, RefusesCallsItCannotTake) {
  folder_.Write("x/o.cjs", kSkin);
  const struct {
    const char* what;
    int member;
    K kind;
    QVariantList arguments;
  } cases[] = {
      {"a missing file", kSkinLoad, K::kMethod, {folder_ / "none", QString()}},
      {"a section", kSkinLoad, K::kMethod, {SkinPath(), QString("dark")}},
      {"no window with the handle", kSkinApplyWindow, K::kMethod, {-12345}},
      {"options that are no number", kSkinOptions, K::kPropertyPut, {true}},
      {"a switch that is no Boolean", kSkinEnabled, K::kPropertyPut, {1}},
      {"an unknown member", 7, K::kMethod, {}},
  };
  // Each case must fail on its own, and after all of them the fixture's sheet must still be on the
  // window.
  for (const auto& c : cases) {
    EXPECT_FALSE(Call(c.member, c.kind, c.arguments).ok()) << c.what;
  }
  EXPECT_EQ(window_.styleSheet(), kOwnSheet);
}

TEST_F(SkinFrameworkTest, WithBitZeroAChangedFileIsDrawnAgain) {
  folder_.Write("x/o.cjs", kSkin);
  Attach(true);
  ASSERT_TRUE(Call(kSkinOptions, K::kPropertyPut, {kSkinReloadOnChange}).ok());
  const QByteArray changed = "QGroupBox { background-color: rgb(4, 5, 6); }";
  folder_.Write("x/o.cjs", changed);
  QElapsedTimer waited;
  waited.start();
  // The reload is noticed asynchronously, so the test pumps events in 20 ms steps for up to five
  // seconds.
  while (window_.styleSheet() != QString(changed) && waited.elapsed() < 5000) {
    QTest::qWait(20);
  }
  EXPECT_EQ(window_.styleSheet(), QString(changed));
}

}  // namespace
}  // namespace pollwick

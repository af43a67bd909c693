/*
 * Checks Skin, which reads a style sheet file for one window, paints the window and its group
 * boxes in the application's button face, and goes on watching the file afterwards. The fixture
 * starts from a white, self-filling window with six frames and a line edit inside the first, so
 * each test can tell a skinned window from a plain one by palette and fill. Apply and WaitForSheet
 * wrap the calls with warning capture and a five-second poll, because reloads after file changes
 * arrive through the event loop. A last test builds the real main window to check that taking a
 * sheet off keeps its designed fonts.
 */
#include "startup/skin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "tests/startup/startup_fixtures.h"
#include "tests/window/recorders.h"
#include "tests/window/store_folder.h"
#include "window/main_window.h"

namespace pollwick {
namespace {

using testing::ProgramFolder;
using testing::StderrLines;
using testing::WarningsOf;

const QByteArray kSkin = "QGroupBox { background-color: rgb(1, 2, 3); }";

// This is the colour that a skinned window and its frames are expected to take on.
QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

class SkinTest : public ::testing::Test {
 protected:
  SkinTest() {
    QPalette white = window_.palette();
    white.setColor(QPalette::Window, Qt::white);
    window_.setPalette(white);
    window_.setAutoFillBackground(true);
    for (int i = 0; i < 6; ++i) frames_.append(new QGroupBox(&window_));
    box_ = new QLineEdit(frames_.first());
  }

  QString SkinPath() const { return folder_ / "x/o.cjs"; }
  QStringList Apply() {
    return WarningsOf([this] { skin_.Apply(SkinPath()); });
  }
  // Every window-coloured area shows `colour`.
  void ExpectBackgrounds(const QColor& colour, bool filled) const {
    EXPECT_EQ(window_.palette().color(QPalette::Window), colour);
    for (QWidget* frame : frames_) {
      EXPECT_EQ(frame->palette().color(QPalette::Window), colour);
      EXPECT_EQ(frame->autoFillBackground(), filled);
    }
  }
  // Waits until the window wears `sheet`, five seconds at most.
  void WaitForSheet(const QString& sheet) {
    QElapsedTimer waited;
    waited.start();
    while (window_.styleSheet() != sheet && waited.elapsed() < 5000) {
      QTest::qWait(20);
    }
  }

  ProgramFolder folder_;
  QWidget window_;
  QList<QGroupBox*> frames_;
  QLineEdit* box_;
  // It is declared after window_ so that the window exists when Skin is built with it.
  Skin skin_{window_};
};

TEST_F(SkinTest, GivesTheWindowAndItsFramesTheButtonFace) {
  folder_.Write("x/o.cjs", "QLineEdit { }");
  const QColor box_base = box_->palette().color(QPalette::Base);
  EXPECT_TRUE(Apply().isEmpty());
  ExpectBackgrounds(ButtonFace(), true);
  // The line edit's base colour is untouched: only window-coloured areas take the button face.
  EXPECT_EQ(box_->palette().color(QPalette::Base), box_base);
}

TEST_F(SkinTest, DrawsTheWindowInTheSheet) {
  folder_.Write("x/o.cjs", kSkin);
  EXPECT_TRUE(Apply().isEmpty());
  EXPECT_EQ(window_.styleSheet(), QString(kSkin));
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  // The sheet reaches the frame: its background is the skin's.
  window_.resize(200, 100);
  frames_[1]->setGeometry(10, 10, 100, 60);
  EXPECT_EQ(window_.grab().toImage().pixelColor(60, 50), QColor(1, 2, 3));
}

TEST_F(SkinTest, NoRegularVisibleFileMeansNoSkin) {
  // No layout has a regular, visible file at the asked path: there is nothing, a bare folder, a
  // folder in the file's place, a file with another suffix, or a hidden file. Asking for the
  // hidden name itself is refused too.
  const std::function<void(const ProgramFolder&)> layouts[] = {
      [](const ProgramFolder&) {},
      [](const ProgramFolder& f) { f.MakeFolder("x"); },
      [](const ProgramFolder& f) { f.MakeFolder("x/o.cjs"); },
      [](const ProgramFolder& f) { f.Write("x/o.cjs.bak", kSkin); },
      [](const ProgramFolder& f) { f.Write("x/.o.cjs", kSkin); },
  };
  for (const auto& lay_out : layouts) {
    ProgramFolder folder;
    lay_out(folder);
    for (const char* name : {"x/o.cjs", "x/.o.cjs"}) {
      EXPECT_TRUE(WarningsOf([&] { skin_.Apply(folder / name); }).isEmpty());
      EXPECT_TRUE(window_.styleSheet().isEmpty());
      // Nothing changed: the palette stays white and the frames are not set to fill.
      ExpectBackgrounds(Qt::white, false);
    }
  }
}

TEST_F(SkinTest, ASheetQtCannotParseLeavesThePlainWindow) {
  folder_.Write("x/o.cjs", "}} QWidget { {");
  const QStringList printed = StderrLines([&] { skin_.Apply(SkinPath()); });
  EXPECT_TRUE(window_.styleSheet().isEmpty());
  ExpectBackgrounds(Qt::white, false);
  // The window still fills itself as the fixture set it, so a refused sheet undoes nothing the
  // window already had.
  EXPECT_TRUE(window_.autoFillBackground());
  ASSERT_EQ(printed.filter("pollwick: ").size(), 1)
      << printed.join("\n").toStdString();
  EXPECT_TRUE(printed.filter("Could not parse").isEmpty());
  EXPECT_EQ(printed.filter("pollwick: ")[0],
            "pollwick: " + SkinPath() +
                " is not a style sheet that Qt can read; the window stays "
                "plain");
}

TEST_F(SkinTest, AChangedFileIsDrawnAgainAndABadOneTakesTheSkinOff) {
  folder_.Write("x/o.cjs", kSkin);
  Apply();
  const QByteArray changed = "QGroupBox { background-color: rgb(4, 5, 6); }";
  // After the one-step swap the file on disk is a new one, yet the change is still picked up.
  folder_.Replace("x/o.cjs", changed);
  WaitForSheet(changed);
  EXPECT_EQ(window_.styleSheet(), QString(changed));

  const QStringList warnings = WarningsOf([&] {
    folder_.Replace("x/o.cjs", "QWidget { color: ");
    WaitForSheet(QString());
  });
  EXPECT_TRUE(window_.styleSheet().isEmpty());
  // Unlike at start, a bad file on reload warns that the window is drawn without the skin, not
  // that it stays plain.
  ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
  EXPECT_EQ(warnings[0], "pollwick: " + SkinPath() +
                             " is not a style sheet that Qt can read; the "
                             "window is drawn without the skin");

  // Mended, the skin comes back.
  folder_.Replace("x/o.cjs", kSkin);
  WaitForSheet(kSkin);
  EXPECT_EQ(window_.styleSheet(), QString(kSkin));

  // Deleted and written anew, as some tools save, it is watched again.
  WarningsOf([&] {
    // The warning printed for the missing file is discarded here; the test only needs the sheet to
    // be gone.
    QFile::remove(SkinPath());
    WaitForSheet(QString());
  });
  folder_.Write("x/o.cjs", changed);
  WaitForSheet(changed);
  EXPECT_EQ(window_.styleSheet(), QString(changed));
}

// Qt gives inherited fonts up when a sheet is taken off a window: the frames
// and boxes must keep theirs.
TEST(SkinOffTest, KeepsTheMainWindowsDesignedFonts) {
  const QByteArray kUnparsable = "QWidget { color: ";
  const struct {
    const char* what;
    std::function<void(const ProgramFolder&, Skin&)> take_off;
  } cases[] = {
      {"a sheet Qt cannot parse at start",
       [&](const ProgramFolder& folder, Skin& skin) {
         folder.Write("x/o.cjs", kUnparsable);
         skin.Apply(folder / "x/o.cjs");
       }},
      {"a sheet Qt cannot parse on reload",
       [&](const ProgramFolder& folder, Skin& skin) {
         folder.Write("x/o.cjs", kSkin);
         skin.Apply(folder / "x/o.cjs");
         folder.Replace("x/o.cjs", kUnparsable);
       }},
      {"a sheet that can no longer be read",
       [&](const ProgramFolder& folder, Skin& skin) {
         folder.Write("x/o.cjs", kSkin);
         skin.Apply(folder / "x/o.cjs");
         QFile::remove(folder / "x/o.cjs");
       }},
  };
  // Each case gets a fresh store, main window, skin and folder, so leftovers from one route cannot
  // hide another's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::StoreFolder store;
    testing::RecordingDialogs dialogs;
    testing::RecordingShell shell;
    MainWindow window(dialogs, shell);
    Skin skin(window);
    ProgramFolder folder;
    const QStringList warnings = WarningsOf([&] {
      c.take_off(folder, skin);
      QElapsedTimer waited;
      waited.start();
      // Each route ends with the sheet off, either at once or after the watcher notices, so the
      // loop waits for an empty sheet.
      while (!window.styleSheet().isEmpty() && waited.elapsed() < 5000) {
        QTest::qWait(20);
      }
    });
    ASSERT_TRUE(window.styleSheet().isEmpty());
    EXPECT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    QList<QWidget*> designed;
    for (QWidget* w : window.findChildren<QGroupBox*>()) designed.append(w);
    for (QWidget* w : window.findChildren<QLineEdit*>()) designed.append(w);
    for (QWidget* w : window.findChildren<QPlainTextEdit*>())
      designed.append(w);
    // Six group boxes, five line edits and two plain text edits are expected, so a missing widget
    // type is caught before the font check.
    EXPECT_EQ(designed.size(), 6 + 5 + 2);
    for (const QWidget* widget : designed) {
      EXPECT_EQ(widget->font(), QFont("Arial", 9, QFont::Bold))
          << widget->objectName().toStdString() << ": "
          << widget->font().toString().toStdString();
    }
  }
}

}  // namespace
}  // namespace pollwick

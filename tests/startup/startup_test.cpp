// The main window's start-up, in order, and the end of the program when the
// window closes.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "startup/desktop.h"
#include "tests/startup/startup_fixtures.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"
#include "tests/window/recorders.h"
#include "tests/window/store_folder.h"

namespace pollwick {
namespace {

using std::chrono::milliseconds;
using testing::ProgramFolder;
using testing::RecordingDialogs;
using testing::StoreFolder;
using testing::WarningsOf;

// A time of day on which the home page opens.
int OpeningSecond() {
  for (int second = 0;; ++second) {
    bool opened = false;
    MaybeOpenHomePage(second, [&](const QString&) { opened = true; });
    if (opened) return second;
  }
}

TEST(MaybeOpenHomePageTest, OpensAboutOnceInAHundredAndNeverTwice) {
  constexpr int kSecondsPerDay = 24 * 60 * 60;
  int opened = 0;
  for (int second = 0; second < kSecondsPerDay; ++second) {
    std::vector<QString> first, again;
    MaybeOpenHomePage(second, [&](const QString& a) { first.push_back(a); });
    MaybeOpenHomePage(second, [&](const QString& a) { again.push_back(a); });
    ASSERT_LE(first.size(), 1u) << "second " << second;
    // The time of day alone decides.
    ASSERT_EQ(first, again) << "second " << second;
    if (!first.empty()) {
      ASSERT_EQ(first[0], HomePageAddress());
      ++opened;
    }
  }
  // 864 expected; a fair one-in-a-hundred lands this close nearly always.
  EXPECT_GT(opened, 864 - 150);
  EXPECT_LT(opened, 864 + 150);
}

// Every step of start-up, in one list: what reaches the shell, and what the
// main window and the splash go through.
class StepLog : public QObject, public testing::RecordingShell {
 public:
  void OpenPage(const QString& file, const QString&) override {
    Add("open " + file);
  }

  // Logs the changes of `window` and the showing of `splash`.
  void Watch(QWidget& window, QWidget& splash) {
    window_ = &window;
    window.installEventFilter(this);
    splash.installEventFilter(this);
    QObject::connect(window.findChild<QLineEdit*>("Text1"),
                     &QLineEdit::textChanged, [this] { Add("boxes"); });
  }

  void Add(const QString& step) {
    // The window is centred once it stands in the middle of the screen.
    const QPoint off_centre =
        window_->geometry().center() -
        QGuiApplication::primaryScreen()->geometry().center();
    if (off_centre.manhattanLength() <= 2 && !steps.contains("centre")) {
      steps.append("centre");
    }
    steps.append(step);
    if (on_step) on_step();
  }

  QStringList steps;
  std::function<void()> on_step;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) {
      if (event->type() == QEvent::Show) Add("splash");
      return false;
    }
    switch (event->type()) {
      case QEvent::StyleChange:
        Once("skin");
        break;
      case QEvent::WindowTitleChange:
        Add("title " + window_->windowTitle());
        break;
      case QEvent::WindowIconChange:
        // Making the platform window announces the empty icon too.
        if (!window_->windowIcon().isNull()) Once("icon");
        break;
      case QEvent::CursorChange:
        if (window_->cursor().shape() == Qt::BitmapCursor) Once("hand");
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Once(const QString& step) {
    if (!steps.contains(step)) Add(step);
  }

  QWidget* window_ = nullptr;
};

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    log_.program_folder = folder_.path();
    store_.Preset("Title", "Stored title");
  }

  MainWindow& window() { return program_.window(); }
  QLineEdit* Text1() { return window().findChild<QLineEdit*>("Text1"); }
  // The pointer that the window shows over a button.
  Qt::CursorShape ButtonPointer() {
    window().SetPointer(Qt::PointingHandCursor);
    const Qt::CursorShape shape = window().cursor().shape();
    window().SetPointer(Qt::ArrowCursor);
    return shape;
  }
  // Runs start-up; returns its warnings.
  QStringList Start(milliseconds splash_time, bool* shown = nullptr) {
    return WarningsOf([&] {
      const bool to_show = program_.RunStartup(0, splash_time);
      if (shown != nullptr) *shown = to_show;
    });
  }

  StoreFolder store_;  // before anything that opens the store
  ProgramFolder folder_;
  StepLog log_;
  RecordingDialogs dialogs_;
  WindowProgram program_{dialogs_, log_};
};

TEST_F(StartupTest, RunsEveryStepInOrderBeforeTheWindowShows) {
  folder_.Write("x/o.cjs", "QWidget { }");
  ASSERT_TRUE(
      QFile::copy(POLLWICK_BUILD_FOLDER "/HAND-M.CUR", folder_ / "HAND-M.CUR"));
  folder_.WritePicture("Splash/logo.png", 30, 20);
  // Over a button, the hand shows the moment the window has it.
  window().SetPointer(Qt::PointingHandCursor);
  const QColor box_colour = Text1()->palette().color(QPalette::Base);
  log_.Watch(window(), program_.splash());
  bool shown_early = false;
  log_.on_step = [&] { shown_early = shown_early || window().isVisible(); };

  EXPECT_TRUE(program_.RunStartup(OpeningSecond(), milliseconds(10)));

  const QStringList steps = {"skin",   "centre", "title Pollwick",
                             "icon",   "hand",   "open " + HomePageAddress(),
                             "splash", "boxes"};
  EXPECT_EQ(log_.steps.join(", ").toStdString(),
            steps.join(", ").toStdString());
  EXPECT_FALSE(shown_early);
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(program_.splash().isVisible());
  EXPECT_EQ(Text1()->text(), "Stored title");
  EXPECT_EQ(window().styleSheet(), "QWidget { }");
  // The skin's button face is on the window and its six frames, not the boxes.
  const QColor face = QApplication::palette().color(QPalette::Button);
  EXPECT_EQ(window().palette().color(QPalette::Window), face);
  const QList<QGroupBox*> frames = window().findChildren<QGroupBox*>();
  EXPECT_EQ(frames.size(), 6);
  for (const QGroupBox* frame : frames) {
    EXPECT_EQ(frame->palette().color(QPalette::Window), face);
    // Filled in its own right, not only showing the window through.
    EXPECT_TRUE(frame->autoFillBackground());
  }
  EXPECT_EQ(Text1()->palette().color(QPalette::Base), box_colour);
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(StartupTest, WithNothingBesideItTheWindowIsReadyAtOnce) {
  QElapsedTimer elapsed;
  elapsed.start();
  bool to_show = false;
  const QStringList warnings = Start(kSplashTime, &to_show);
  // A splash would take four seconds.
  EXPECT_LT(elapsed.elapsed(), 1000);
  EXPECT_TRUE(to_show);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

  EXPECT_EQ(window().windowTitle(), "Pollwick");
  EXPECT_EQ(window().windowIcon().availableSizes().size(), 4);
  EXPECT_EQ(ButtonPointer(), Qt::ArrowCursor);
  EXPECT_EQ(window().palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(window().styleSheet().isEmpty());
  EXPECT_FALSE(program_.splash().isVisible());
  EXPECT_EQ(Text1()->text(), "Stored title");

  // Centred on the whole screen; the frame that the desktop adds on showing
  // is not known before.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint off_centre = window().geometry().center() - screen.center();
  EXPECT_LE(std::abs(off_centre.x()), 1) << off_centre.x();
  EXPECT_LE(std::abs(off_centre.y()), 1) << off_centre.y();
  const QPoint placed = window().pos();
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  EXPECT_EQ(window().frameGeometry().topLeft(), placed);
}

TEST_F(StartupTest, EachBadOptionalFileStartsWithItsOneWarning) {
  const struct {
    const char* what;
    std::function<void(const ProgramFolder&, StoreFolder&)> lay_out;
    QString warning;
  } cases[] = {
      {"a hand cursor that is no picture",
       [](const ProgramFolder& f, StoreFolder&) {
         f.Write("HAND-M.CUR", "no cursor here");
       },
       "HAND-M.CUR: not a cursor or picture that can be read"},
      {"a splash file that is no picture",
       [](const ProgramFolder& f, StoreFolder&) {
         f.Write("Splash/logo.png", "no picture here");
       },
       "logo.png: not a picture that can be read"},
      {"a ShowAgain that is no number",
       [](const ProgramFolder&, StoreFolder& store) {
         store.Preset("ShowAgain", "often");
       },
       "the stored \"ShowAgain\" value \"often\" is not a number"},
      {"a skin that Qt cannot parse",
       [](const ProgramFolder& f, StoreFolder&) {
         f.Write("x/o.cjs", "QWidget { color: ");
       },
       "o.cjs is not a style sheet that Qt can read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFolder store;
    store.Preset("Title", "Stored title");
    ProgramFolder folder;
    c.lay_out(folder, store);
    log_.program_folder = folder.path();
    WindowProgram program(dialogs_, log_);
    QElapsedTimer elapsed;
    elapsed.start();

    const QStringList warnings =
        WarningsOf([&] { program.RunStartup(0, kSplashTime); });

    EXPECT_LT(elapsed.elapsed(), 1000);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(c.warning)) << warnings[0].toStdString();
    // The sequence went on to its last step, and the window is plain.
    MainWindow& window = program.window();
    EXPECT_EQ(window.windowTitle(), "Pollwick");
    EXPECT_EQ(window.findChild<QLineEdit*>("Text1")->text(), "Stored title");
    EXPECT_TRUE(window.styleSheet().isEmpty());
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
  }
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(StartupTest, ClosingTheSplashEndsItsWaitAndTheWindowComesAtOnce) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  bool splash_was_up = false;
  QTimer::singleShot(100, [&] {
    splash_was_up = program_.splash().isVisible();
    program_.splash().close();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  bool to_show = false;
  Start(kSplashTime, &to_show);
  EXPECT_TRUE(splash_was_up);
  EXPECT_LT(elapsed.elapsed(), 2000);
  EXPECT_TRUE(to_show);
  EXPECT_FALSE(program_.ended());
  EXPECT_FALSE(program_.splash().isVisible());
  EXPECT_EQ(Text1()->text(), "Stored title");
  // The program still runs: its main loop goes on once started.
  window().show();
  const QObject scope;
  QTimer::singleShot(50, &scope, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 7);
}

// Ctrl+R opens the Answers window on the Output Folder, once at a time; the
// main window stays as it was.
TEST_F(StartupTest, CtrlROpensTheAnswersWindowOnTheOutputFolder) {
  testing::TempFolder pages, data;
  const QByteArray old_data = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.folder()));
  testing::WriteFile(pages / "My Product Survey.htm",
                     testing::SamplePage("00:00:00|01-01-2026"));
  store_.Preset(QLatin1String(kOutputFolderValue),
                QString::fromStdString(pages.folder()));
  store_.Preset(QLatin1String(kAnswersPortValue), QStringLiteral("0"));
  Start(milliseconds(10));
  window().show();
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  const QRect geometry = window().geometry();

  QTest::keyClick(&window(), Qt::Key_R, Qt::ControlModifier);
  AnswersWindow* answers = program_.answers();
  ASSERT_NE(answers, nullptr);
  EXPECT_TRUE(answers->isVisible());
  EXPECT_EQ(answers->windowTitle(), "Pollwick Answers");
  EXPECT_NE(answers->port(), 0);
  EXPECT_EQ(answers->findChild<QTableWidget*>("Pages")->item(0, 0)->text(),
            "My Product Survey.htm");
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QTest::keyClick(&window(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(program_.answers(), answers);
  EXPECT_EQ(window().geometry(), geometry);
  answers->close();
  qputenv("XDG_DATA_HOME", old_data);
}

class EndOnCloseTest : public StartupTest {
 protected:
  ~EndOnCloseTest() override {
    // A request to quit outlives its loops until a main loop starts; start
    // and end one so that later tests can wait on events again.
    const QObject scope;
    QTimer::singleShot(0, &scope, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
  }
};

TEST_F(EndOnCloseTest, ClosingDuringTheSplashEndsWithoutWaitingOrShowing) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  bool splash_was_up = false;
  QTimer::singleShot(100, [&] {
    splash_was_up = program_.splash().isVisible();
    window().close();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  bool to_show = true;
  Start(kSplashTime, &to_show);
  EXPECT_TRUE(splash_was_up);
  EXPECT_LT(elapsed.elapsed(), 2000);
  EXPECT_FALSE(to_show);
  EXPECT_TRUE(program_.ended());
  EXPECT_FALSE(window().isVisible());
}

TEST_F(EndOnCloseTest, ClosingTheShownWindowEndsTheLoopBesideTheHiddenSplash) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  Start(milliseconds(10));
  EXPECT_FALSE(program_.ended());
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  QTimer::singleShot(50, &window(), &QWidget::close);
  // Only a loop that goes on would see this.
  const QObject scope;
  QTimer::singleShot(3000, &scope, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(program_.ended());
}

}  // namespace
}  // namespace pollwick

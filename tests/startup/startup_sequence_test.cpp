// The main window's load, in order, and the end of the program when the
// window closes.
#include "startup/startup_sequence.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "startup/desktop_startup_host.h"
#include "startup/end_on_close.h"
#include "startup/home_page.h"
#include "tests/startup/startup_fixtures.h"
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
  // Tries each second from midnight in turn and returns the first one on which MaybeOpenHomePage
  // calls its opener, so tests can make the home page open without knowing its rule.
  for (int second = 0;; ++second) {
    bool opened = false;
    MaybeOpenHomePage(second, [&](const QString&) { opened = true; });
    if (opened) return second;
  }
}

// Every step that reaches beyond the main window, in one list: the shell, the
// screen and clock, and the skin component.
class StepLog : public Shell, public StartupHost, public SkinDispatch {
 public:
  // Answers with the program folder a test sets, so each case can point the host at its own
  // temporary folder.
  QString ProgramFolder() override { return program_folder; }
  QString DesktopFolder() override { return QStringLiteral("/desktop/"); }
  void OpenPage(const QString& file, const QString&) override {
    Add("open " + file);
  }
  StampTime Now() override { return {}; }

  void CenterOnScreen(QWidget& window) override {
    Add("centre " + window.objectName());
  }
  int SecondsSinceMidnight() override { return second; }

  // Records the member number, adding get for property reads, so the expected list shows the order
  // of dispatch calls.
  DispatchResult Invoke(int member, DispatchKind kind,
                        const QVariantList&) override {
    const bool get = kind == DispatchKind::kPropertyGet;
    Add(QStringLiteral("skin %1%2").arg(member).arg(get ? " get" : ""));
    // Reads are answered with 0; other calls get a default-built result.
    if (get) return {QVariant(0), QString()};
    return {};
  }

  void Add(const QString& step) {
    steps.append(step);
    // on_step lets a test look at the window after every recorded step.
    if (on_step) on_step();
  }

  QString program_folder;
  int second = 0;
  QStringList steps;
  std::function<void()> on_step;
};

// The main window's own changes, in the same list.
class WindowWatch : public QObject {
 public:
  // Filters the window's events without consuming them, turning title, icon and cursor changes
  // into steps.
  WindowWatch(QWidget& window, StepLog& log) : window_(window), log_(log) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowTitleChange:
        log_.Add("title " + window_.windowTitle());
        break;
      case QEvent::WindowIconChange:
        // Making the platform window announces the empty icon too.
        if (!window_.windowIcon().isNull()) Once("icon");
        break;
      case QEvent::CursorChange:
        // Only a bitmap cursor, which the copied HAND-M.CUR yields, is logged as the hand.
        if (window_.cursor().shape() == Qt::BitmapCursor) Once("hand");
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Icon and cursor change events can repeat, so each is logged once, the first time it happens.
  void Once(const QString& step) {
    if (!log_.steps.contains(step)) log_.Add(step);
  }

  QWidget& window_;
  StepLog& log_;
};

class StartupSequenceTest : public ::testing::Test {
 protected:
  StartupSequenceTest() {
    // Points the host at this fixture's folder and gives the store a title for the form to read
    // into Text1.
    log_.program_folder = folder_.path();
    store_.Preset("Title", "Stored title");
  }

  QLineEdit* Text1() { return form_.findChild<QLineEdit*>("Text1"); }
  // The pointer that the window shows over a button.
  Qt::CursorShape ButtonPointer() {
    // Reads the shape under Custom, then restores Default so the check leaves the window as it
    // was.
    form_.SetMousePointer(PointerShape::Custom);
    const Qt::CursorShape shape = form_.cursor().shape();
    form_.SetMousePointer(PointerShape::Default);
    return shape;
  }
  // Loads the window with the real skin component; returns its warnings.
  QStringList LoadWith(StartupHost& host, milliseconds splash_time) {
    // A fresh real component is built for each load, so no skin state carries over between calls.
    SkinFramework component;
    return WarningsOf([&] {
      Form1_Load({.form = form_,
                  .skin = component,
                  .splash = splash_,
                  .shell = log_,
                  .host = host,
                  .splash_time = splash_time});
    });
  }

  StoreFolder store_;  // before anything that opens the store
  ProgramFolder folder_;
  StepLog log_;
  RecordingDialogs dialogs_;
  // It is built after dialogs_ and log_, which it takes by reference.
  Form1 form_{dialogs_, log_};
  Settings settings_{
      [](const QString& problem) { ADD_FAILURE() << problem.toStdString(); }};
  SettingsValues values_{settings_};
  // settings_, values_ and splash_ follow in dependency order, each built from the one before it.
  Splash splash_{values_};
};

TEST_F(StartupSequenceTest, RunsEveryStepInOrderBeforeTheWindowShows) {
  folder_.Write("x/o.cjs", "QWidget { }");
  // The hand cursor file comes from the build folder; without it the hand step would not appear.
  ASSERT_TRUE(
      QFile::copy(POLLWICK_BUILD_FOLDER "/HAND-M.CUR", folder_ / "HAND-M.CUR"));
  folder_.WritePicture("Splash/logo.png", 30, 20);
  // Choosing a second on which the home page opens puts the open step in the list.
  log_.second = OpeningSecond();
  // Over a button, the hand shows the moment the window has it.
  form_.SetMousePointer(PointerShape::Custom);
  const QColor box_colour = Text1()->palette().color(QPalette::Base);
  const WindowWatch watch(form_, log_);
  QObject::connect(Text1(), &QLineEdit::textChanged,
                   [this] { log_.Add("boxes"); });
  bool shown_early = false;
  // The window is checked at every step, so a show at any point of the load is caught.
  log_.on_step = [&] { shown_early = shown_early || form_.isVisible(); };

  Form1_Load({.form = form_,
              .skin = log_,
              .splash = splash_,
              .shell = log_,
              .host = log_,
              .splash_time = milliseconds(10)});

  // The skin calls come first. Then the window is centred and given its title, icon and hand, the
  // home page opens, the splash is centred, and the boxes are filled last.
  const QStringList steps = {"skin 2",
                             "skin 1 get",
                             "skin 1",
                             "skin 5",
                             "skin 10",
                             "skin 3",
                             "centre Form1",
                             "title Pollwick",
                             "icon",
                             "hand",
                             "open " + HomePageAddress(),
                             "centre Splash",
                             "boxes"};
  // Both lists are joined into one string, so a failure prints the whole order at once.
  EXPECT_EQ(log_.steps.join(", ").toStdString(),
            steps.join(", ").toStdString());
  EXPECT_FALSE(shown_early);
  // Loading alone does not show the main window, and the splash has hidden again.
  EXPECT_FALSE(form_.isVisible());
  EXPECT_FALSE(splash_.isVisible());
  EXPECT_EQ(Text1()->text(), "Stored title");
  // The skin's button face is on the window and its six frames, not the boxes.
  const QColor face = QApplication::palette().color(QPalette::Button);
  EXPECT_EQ(form_.palette().color(QPalette::Window), face);
  const QList<QGroupBox*> frames = form_.findChildren<QGroupBox*>();
  EXPECT_EQ(frames.size(), 6);
  for (const QGroupBox* frame : frames) {
    EXPECT_EQ(frame->palette().color(QPalette::Window), face);
    // Filled in its own right, not only showing the window through.
    EXPECT_TRUE(frame->autoFillBackground());
  }
  EXPECT_EQ(Text1()->palette().color(QPalette::Base), box_colour);
}

TEST_F(StartupSequenceTest, WithNothingBesideItTheWindowIsReadyAtOnce) {
  DesktopStartupHost host;
  QElapsedTimer elapsed;
  elapsed.start();
  // With the desktop host, the load must end within a second, warn of nothing, and leave the arrow
  // pointer and the plain white window.
  const QStringList warnings = LoadWith(host, kSplashTime);
  // A splash would take four seconds.
  EXPECT_LT(elapsed.elapsed(), 1000);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

  EXPECT_EQ(form_.windowTitle(), "Pollwick");
  EXPECT_EQ(form_.windowIcon().availableSizes().size(), 4);
  EXPECT_EQ(ButtonPointer(), Qt::ArrowCursor);
  EXPECT_EQ(form_.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(form_.styleSheet().isEmpty());
  EXPECT_FALSE(splash_.isVisible());
  EXPECT_EQ(Text1()->text(), "Stored title");

  // Centred on the whole screen; the frame that the desktop adds on showing
  // is not known before.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint off_centre = form_.geometry().center() - screen.center();
  EXPECT_LE(std::abs(off_centre.x()), 1) << off_centre.x();
  EXPECT_LE(std::abs(off_centre.y()), 1) << off_centre.y();
  const QPoint placed = form_.pos();
  form_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  // Showing must not move the window: the frame's top-left is where pos() put it.
  EXPECT_EQ(form_.frameGeometry().topLeft(), placed);
}

TEST_F(StartupSequenceTest, EachBadOptionalFileStartsWithItsOneWarning) {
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
       "o.cjs: is not a style sheet that Qt can read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFolder store;
    store.Preset("Title", "Stored title");
    ProgramFolder folder;
    // Each case lays out its own folder and store, and the host is pointed at that folder before a
    // new form is built.
    c.lay_out(folder, store);
    log_.program_folder = folder.path();
    Form1 form(dialogs_, log_);
    Settings settings(
        [](const QString& problem) { ADD_FAILURE() << problem.toStdString(); });
    SettingsValues values(settings);
    Splash splash(values);
    SkinFramework component;
    QElapsedTimer elapsed;
    elapsed.start();

    const QStringList warnings = WarningsOf([&] {
      // No splash_time is given, so the default applies. No case has a readable splash picture, so
      // no wait starts.
      Form1_Load({.form = form,
                  .skin = component,
                  .splash = splash,
                  .shell = log_,
                  .host = log_});
    });

    EXPECT_LT(elapsed.elapsed(), 1000);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    // Only a fragment is matched; the full line holds more text around it.
    EXPECT_TRUE(warnings[0].contains(c.warning)) << warnings[0].toStdString();
    // The sequence went on to its last step, and the window is plain.
    EXPECT_EQ(form.windowTitle(), "Pollwick");
    EXPECT_EQ(form.findChild<QLineEdit*>("Text1")->text(), "Stored title");
    EXPECT_TRUE(form.styleSheet().isEmpty());
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
  }
  // No case may fall back to a dialog: every problem stays a printed warning.
  EXPECT_TRUE(dialogs_.messages.empty());
}

class EndOnCloseTest : public StartupSequenceTest {
 protected:
  ~EndOnCloseTest() override {
    // A request to quit outlives its loops until a main loop starts; start
    // and end one so that later tests can wait on events again.
    const QObject scope;
    QTimer::singleShot(0, &scope, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
  }

  // It is built after the fixture's form, which it watches.
  EndOnClose unload_{form_};
};

TEST_F(EndOnCloseTest, ClosingDuringTheSplashEndsWithoutWaitingOrShowing) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  bool splash_was_up = false;
  // At 100 ms the splash is up, and closing the form then must cut the four-second splash short.
  QTimer::singleShot(100, [&] {
    splash_was_up = splash_.isVisible();
    form_.close();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  // log_ serves as the host, so the splash picture comes from this fixture's folder.
  LoadWith(log_, kSplashTime);
  EXPECT_TRUE(splash_was_up);
  EXPECT_LT(elapsed.elapsed(), 2000);
  EXPECT_TRUE(unload_.ended());
  EXPECT_FALSE(form_.isVisible());
}

TEST_F(EndOnCloseTest, ClosingTheShownWindowEndsTheLoopBesideTheHiddenSplash) {
  folder_.WritePicture("Splash/logo.png", 30, 20);
  // A 10 ms splash lets the load finish before the window is shown.
  LoadWith(log_, milliseconds(10));
  EXPECT_FALSE(unload_.ended());
  form_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  QTimer::singleShot(50, &form_, &QWidget::close);
  // Only a loop that goes on would see this.
  const QObject scope;
  // The scope object drops this timer when the test returns, so it cannot fire in a later test's
  // loop.
  QTimer::singleShot(3000, &scope, [] { QCoreApplication::exit(99); });
  // exec returning 0 rather than 99 means the close ended the loop well before three seconds.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(unload_.ended());
}

}  // namespace
}  // namespace pollwick

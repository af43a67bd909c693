// Time from process start to the main window on screen, beside a bare Qt
// window made the same way. Each run ends the process the moment its window
// is first exposed and drawn, so the caller times the whole process.
//   startup_bench pollwick  the program's start-up sequence and main window
//   startup_bench bare      an empty window of the main window's size
// XDG_CONFIG_HOME must name a scratch folder: loading the main window writes
// its boxes back to the settings store.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "startup/desktop.h"
#include "startup/startup.h"

namespace {

// The main window's 8040 x 9105 twips.
constexpr QSize kMainWindowSize(536, 607);

// Exits the process once `window` has been exposed and its first frame drawn.
// It watches the whole application, since the platform window that receives
// the expose does not exist before the window is shown.
class ExitWhenExposed : public QObject {
 public:
  explicit ExitWhenExposed(QWidget& window) : window_(window) {
    qApp->installEventFilter(this);
    // A window that never comes up must not hang the benchmark.
    QTimer::singleShot(10000, this, [] {
      std::cerr << "startup_bench: the window was not exposed in 10 s\n";
      std::_Exit(1);
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && watched == window_.windowHandle() &&
        window_.windowHandle()->isExposed()) {
      // Queued, so that the expose is drawn first.
      QTimer::singleShot(0, [] { std::_Exit(0); });
    }
    return false;
  }

 private:
  QWidget& window_;
};

int Usage() {
  std::cerr << "usage: startup_bench pollwick|bare\n";
  return 2;
}

int RunProgram(QApplication& application) {
  // A splash would add its four seconds to the figure.
  if (QDir(QCoreApplication::applicationDirPath()).exists("Splash")) {
    std::cerr << "startup_bench: remove the Splash folder beside the "
                 "benchmark first\n";
    return 2;
  }
  pollwick::QtDialogs dialogs;
  pollwick::DesktopShell shell;
  pollwick::WindowProgram program(dialogs, shell);
  if (!program.RunStartup(pollwick::desktop::SecondsSinceMidnight())) {
    std::cerr << "startup_bench: the window was closed during start-up\n";
    return 1;
  }
  const ExitWhenExposed exit_when_exposed(program.window());
  program.window().show();
  return application.exec();
}

int RunBare(QApplication& application) {
  QWidget window;
  window.resize(kMainWindowSize);
  const ExitWhenExposed exit_when_exposed(window);
  window.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::string_view mode = argv[1];
  if (mode != "pollwick" && mode != "bare") return Usage();
  if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
    std::cerr << "startup_bench: set XDG_CONFIG_HOME to a scratch folder; "
                 "the main window writes its settings there\n";
    return 2;
  }
  QApplication application(argc, argv);
  return mode == "pollwick" ? RunProgram(application) : RunBare(application);
}

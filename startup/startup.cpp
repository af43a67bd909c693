#include "startup/startup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QShortcut>
#include <iostream>
#include <random>

#include "startup/desktop.h"
#include "startup/pictures.h"
#include "window/design.h"
#include "window/lan_address.h"

namespace pollwick {

QString HomePageAddress() { return QStringLiteral(POLLWICK_HOME_PAGE); }

void MaybeOpenHomePage(int seconds_since_midnight,
                       const std::function<void(const QString&)>& open) {
  std::mt19937 generator(
      static_cast<std::mt19937::result_type>(seconds_since_midnight));
  std::uniform_int_distribution<int> one_to_hundred(1, 100);
  if (one_to_hundred(generator) == 7) open(HomePageAddress());
}

WindowProgram::WindowProgram(Dialogs& dialogs, Shell& shell)
    : dialogs_(dialogs),
      shell_(shell),
      window_(dialogs, shell),
      skin_(window_),
      splash_(window_.settings()) {
  window_.installEventFilter(this);
  auto* answers = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &window_);
  connect(answers, &QShortcut::activated, this, &WindowProgram::OpenAnswers);
  // Windows take this when they are first made, which comes later: it names
  // the program to the desktop, so that its windows are matched to the menu
  // entry and carry the icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("pollwick"));
}

bool WindowProgram::RunStartup(int seconds_since_midnight,
                               std::chrono::milliseconds splash_time) {
  const QString program_folder = shell_.ProgramFolder();
  skin_.Apply(ShippedFile(program_folder, "x/o.cjs"));
  desktop::Center(window_);
  window_.setWindowTitle(QLatin1String(kAppTitle));
  window_.setWindowIcon(ApplicationIcon());
  if (const std::optional<QCursor> hand = HandCursor(program_folder)) {
    window_.SetHandCursor(*hand);
  }
  // The home page goes to the browser the way a written page does, so the
  // start never waits for it.
  MaybeOpenHomePage(seconds_since_midnight, [&](const QString& address) {
    shell_.OpenPage(address, program_folder);
  });
  splash_.ShowFor(program_folder, splash_time);
  window_.LoadStoredBoxes();
  // Later windows, such as message boxes, take the main window's icon; it is
  // shared, not drawn again.
  QGuiApplication::setWindowIcon(window_.windowIcon());
  return !ended_;
}

void WindowProgram::OpenAnswers() {
  if (answers_ && answers_->isVisible()) {
    answers_->raise();
    answers_->activateWindow();
    return;
  }
  // A window closed earlier has stopped; a new one collects again.
  answers_.reset();
  answers_ =
      std::make_unique<AnswersWindow>(dialogs_, shell_, window_.settings(),
                                      FirstLanAddress(), std::cout, std::cerr);
  answers_->setWindowIcon(window_.windowIcon());
  answers_->show();
  answers_->Start(StoredOutputFolder(window_.settings(), shell_));
}

bool WindowProgram::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (event->type() == QEvent::Close) {
    ended_ = true;
    // Ends every running event loop, the splash's wait among them, and makes
    // any later one return at once. Closing the last visible window would
    // end the main loop anyway, but not before that loop has started.
    QCoreApplication::exit(0);
  }
  return false;
}

}  // namespace pollwick

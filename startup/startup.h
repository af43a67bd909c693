// Start-up: the program with its window, and what the window goes through,
// in order, before it is first shown.
#ifndef POLLWICK_STARTUP_STARTUP_H_
#define POLLWICK_STARTUP_STARTUP_H_

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "startup/skin.h"
#include "startup/splash_window.h"
#include "window/answers_window.h"
#include "window/main_window.h"

namespace pollwick {

// The address chosen when the program was built.
QString HomePageAddress();

// Draws n from 1 to 100 with a generator seeded from `seconds_since_midnight`
// and hands the home page to `open` when n is 7: about one start in a
// hundred.
void MaybeOpenHomePage(int seconds_since_midnight,
                       const std::function<void(const QString&)>& open);

// The main window with the splash, which shares its settings store, and the
// skin: what the program keeps from start-up to the end. Closing the main
// window ends the program at once, whatever other windows are still loaded.
// Ctrl+R on the main window opens the Answers window on its Output Folder.
class WindowProgram : public QObject {
 public:
  // Needs a QApplication; `dialogs` and `shell` must outlive the program.
  WindowProgram(Dialogs& dialogs, Shell& shell);

  MainWindow& window() { return window_; }
  SplashWindow& splash() { return splash_; }

  // The skin, centring, the title, the icon, the hand pointer, the home page
  // when `seconds_since_midnight` draws it, the splash and the stored boxes,
  // in that order. A file beside the program that cannot be used is skipped
  // with a warning. False when the main window was closed meanwhile: the
  // program then ends without showing it.
  bool RunStartup(int seconds_since_midnight,
                  std::chrono::milliseconds splash_time = kSplashTime);

  // True once the main window has been closed.
  bool ended() const { return ended_; }

  // Opens the Answers window, or brings the open one to the front. Null
  // until the first time.
  void OpenAnswers();
  AnswersWindow* answers() { return answers_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Dialogs& dialogs_;
  Shell& shell_;
  MainWindow window_;
  Skin skin_;
  SplashWindow splash_;
  bool ended_ = false;
  // Last, so that it stops collecting before the rest goes.
  std::unique_ptr<AnswersWindow> answers_;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_STARTUP_H_

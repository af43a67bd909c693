// The optional picture window shown for a while at start-up, with a check
// box to hide it at later starts.
#ifndef POLLWICK_STARTUP_SPLASH_WINDOW_H_
#define POLLWICK_STARTUP_SPLASH_WINDOW_H_

#include <QWidget>
#include <array>
#include <chrono>
#include <functional>

class QCheckBox;
class QEventLoop;
class QLabel;

namespace pollwick {

class Settings;

inline constexpr std::chrono::seconds kSplashTime{4};

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  // "ShowAgain" is read from and written to `settings`, which must outlive
  // the window.
  explicit SplashWindow(Settings& settings, QWidget* parent = nullptr);

  // Unless "ShowAgain" says otherwise, shows the first picture of the
  // "Splash" folder that ships with the program, centred on the screen, for
  // `shown_for` while the user interface keeps working, then hides the
  // window again. Returns at once when there is nothing to show, and as soon
  // as the window is closed. A picture that cannot be read is not shown,
  // with a warning.
  void ShowFor(const QString& program_folder,
               std::chrono::milliseconds shown_for = kSplashTime);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void OnHideNextTimeClicked(bool checked);

 private:
  bool WantedAgain();
  void LayOut(const QPixmap& picture);
  void Wait(std::chrono::milliseconds duration);

  Settings& settings_;
  QLabel* picture_;
  QCheckBox* hide_next_time_;
  std::array<QWidget*, 4> frame_lines_;  // left, top, right, bottom
  QEventLoop* wait_ = nullptr;           // while shown
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_SPLASH_WINDOW_H_

// `Splash`: the optional picture window shown for a while at start-up, with
// a check box to hide it at later starts.
#ifndef POLLWICK_STARTUP_SPLASH_H_
#define POLLWICK_STARTUP_SPLASH_H_

#include <QWidget>
#include <chrono>
#include <functional>

#include "startup/stored_values.h"

class QCheckBox;
class QLabel;
class QPixmap;

namespace pollwick {

inline constexpr std::chrono::seconds kSplashTime{4};

class Splash : public QWidget {
  Q_OBJECT

 public:
  // Moves a shown window to the middle of the screen.
  using Centring = std::function<void(QWidget&)>;

  // "ShowAgain" is read from and written to `values`, which must outlive
  // the window.
  explicit Splash(StoredValues& values, QWidget* parent = nullptr);

  // Unless "ShowAgain" says otherwise, shows the first picture of the
  // "Splash" folder in `program_folder`, centred with `center`, for
  // `shown_for` while the user interface keeps working, then hides the
  // window again. Returns at once when there is nothing to show; a picture
  // that cannot be read is not shown, with a warning.
  void SplashShow(const QString& program_folder, const Centring& center,
                  std::chrono::milliseconds shown_for = kSplashTime);

 private slots:
  void Check1_Click(bool checked);

 private:
  bool WantedAgain();
  void LayOut(const QPixmap& picture);

  StoredValues& values_;
  QLabel* Image1;
  QCheckBox* Check1;
  QWidget* Line1;
  QWidget* Line2;
  QWidget* Line3;
  QWidget* Line4;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_SPLASH_H_

#include "startup/splash_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "startup/desktop.h"
#include "startup/pictures.h"
#include "window/design.h"
#include "window/settings.h"

namespace pollwick {
namespace {

const QString kShowAgain = QStringLiteral("ShowAgain");

// Fills with the colour of the widget's own background role: a check box
// fills with the button colour, not the window colour.
void MakeWhite(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(widget->backgroundRole(), Qt::white);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The first ordinary file in the "Splash" folder, by name so that the
// choice does not hang on the file system's order; empty when there is none.
QString FirstSplashFile(const QString& program_folder) {
  const QDir folder(ShippedFile(program_folder, "Splash"));
  const QStringList names =
      folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  if (names.isEmpty()) return QString();
  return folder.path() + QDir::separator() + names.first();
}

}  // namespace

SplashWindow::SplashWindow(Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      settings_(settings) {
  setObjectName(QStringLiteral("Splash"));
  // Closing it only ends the wait; the program goes on to its main window.
  setAttribute(Qt::WA_QuitOnClose, false);
  MakeWhite(this);
  resize(Twips(0, 0, 4560, 3030).size());

  // Made in this order, so that the check box and the lines lie on top of
  // the picture.
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("Image1"));
  picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture_->setGeometry(Twips(120, 240, 1215, 855));

  hide_next_time_ =
      new QCheckBox(QStringLiteral("Hide this at next startup"), this);
  hide_next_time_->setObjectName(QStringLiteral("Check1"));
  hide_next_time_->setGeometry(Twips(120, 1200, 4215, 375));
  hide_next_time_->setFont(DesignedFont());
  MakeWhite(hide_next_time_);
  connect(hide_next_time_, &QCheckBox::clicked, this,
          &SplashWindow::OnHideNextTimeClicked);

  for (std::size_t i = 0; i < frame_lines_.size(); ++i) {
    QWidget* line = frame_lines_[i] = new QWidget(this);
    line->setObjectName(QStringLiteral("Line%1").arg(i + 1));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window,
                     QApplication::palette().color(QPalette::WindowText));
    line->setPalette(palette);
    line->setAutoFillBackground(true);
  }
}

void SplashWindow::ShowFor(const QString& program_folder,
                           std::chrono::milliseconds shown_for) {
  if (!WantedAgain()) return;
  const QString path = FirstSplashFile(program_folder);
  if (path.isEmpty()) return;

  setWindowTitle(QLatin1String(kAppTitle));
  const QImage picture = ReadPicture(path, QStringLiteral("a picture"),
                                     QStringLiteral("no splash is shown"));
  if (picture.isNull()) return;
  LayOut(QPixmap::fromImage(picture));

  show();
  desktop::Center(*this);
  Wait(shown_for);
  hide();
}

void SplashWindow::closeEvent(QCloseEvent* event) {
  if (wait_ != nullptr) wait_->quit();
  QWidget::closeEvent(event);
}

void SplashWindow::OnHideNextTimeClicked(bool checked) {
  settings_.Write(kShowAgain,
                  checked ? QStringLiteral("1") : QStringLiteral("0"));
}

// "ShowAgain" holds a number; 0, the default, asks for the splash.
bool SplashWindow::WantedAgain() {
  const QString text = settings_.Read(kShowAgain, QStringLiteral("0"));
  bool is_number = false;
  const double value = text.toDouble(&is_number);
  if (!is_number) {
    desktop::Warn(QStringLiteral("the stored \"ShowAgain\" value \"%1\" is not "
                                 "a number; it counts as 0")
                      .arg(text));
    return true;
  }
  return value == 0;
}

// The picture at the top left at its natural size, a strip of 300 twips
// below it for the check box, and a one-pixel frame around the whole.
void SplashWindow::LayOut(const QPixmap& picture) {
  const QSize size = picture.deviceIndependentSize().toSize() * kTwipsPerPixel;
  const int width = size.width();
  const int height = size.height() + 300;
  picture_->setPixmap(picture);
  picture_->setGeometry(Twips(0, 0, width, height));
  setFixedSize(Twips(0, 0, width, height).size());
  hide_next_time_->setGeometry(Twips(120, height - 375 - 20, 4215, 375));
  // The lines run past the window's edges, and the window clips them.
  const QLine lines[] = {{0, 0, 0, 10000},
                         {0, 0, 10000, 0},
                         {width - 10, 0, width - 10, 10000},
                         {0, height - 10, 10000, height - 10}};
  for (std::size_t i = 0; i < frame_lines_.size(); ++i) {
    frame_lines_[i]->setGeometry(
        QRect(QPoint(Pixels(lines[i].x1()), Pixels(lines[i].y1())),
              QPoint(Pixels(lines[i].x2()), Pixels(lines[i].y2()))));
  }
}

// Runs the event loop for `duration` on a monotonic clock, so that a change
// of the wall clock (midnight, a time zone) neither shortens nor lengthens
// the wait, and no processor spins meanwhile. Ends early when the window is
// closed or the application is told to quit.
void SplashWindow::Wait(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  wait_ = &loop;
  loop.exec();
  wait_ = nullptr;
}

}  // namespace pollwick

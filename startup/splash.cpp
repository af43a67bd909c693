#include "startup/splash.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

#include "generator/shipped_files.h"
#include "startup/pause.h"
#include "startup/splash_layout.h"
#include "startup/warning.h"
#include "window/window_host.h"

namespace pollwick {
namespace {

const QString kShowAgain = QStringLiteral("ShowAgain");

QRect Dips(const QRect& twips) {
  return QRect(DipsFromTwips(twips.left()), DipsFromTwips(twips.top()),
               DipsFromTwips(twips.width()), DipsFromTwips(twips.height()));
}

// A line one pixel wide, from end to end inclusive.
QRect Dips(const QLine& twips) {
  return QRect(QPoint(DipsFromTwips(twips.x1()), DipsFromTwips(twips.y1())),
               QPoint(DipsFromTwips(twips.x2()), DipsFromTwips(twips.y2())));
}

QWidget* AddLine(QWidget* window, const char* name) {
  auto* line = new QWidget(window);
  line->setObjectName(QLatin1String(name));
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window,
                   QApplication::palette().color(QPalette::WindowText));
  line->setPalette(palette);
  line->setAutoFillBackground(true);
  return line;
}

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
  const QDir folder(QString::fromStdString(
      ShippedFilePath(program_folder.toStdString(), "Splash")));
  const QStringList names =
      folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  if (names.isEmpty()) return QString();
  return folder.path() + QDir::separator() + names.first();
}

}  // namespace

Splash::Splash(StoredValues& values, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      values_(values) {
  setObjectName(QStringLiteral("Splash"));
  MakeWhite(this);
  resize(Dips(QRect(0, 0, 4560, 3030)).size());

  // Made in this order, so that the check box and the lines lie on top of
  // the picture.
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setGeometry(Dips(QRect(120, 240, 1215, 855)));

  Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
  Check1->setObjectName(QStringLiteral("Check1"));
  Check1->setGeometry(Dips(kCheck1Design));
  Check1->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
  MakeWhite(Check1);
  connect(Check1, &QCheckBox::clicked, this, &Splash::Check1_Click);

  Line1 = AddLine(this, "Line1");
  Line2 = AddLine(this, "Line2");
  Line3 = AddLine(this, "Line3");
  Line4 = AddLine(this, "Line4");
}

void Splash::SplashShow(const QString& program_folder, const Centring& center,
                        std::chrono::milliseconds shown_for) {
  if (!WantedAgain()) return;
  const QString path = FirstSplashFile(program_folder);
  if (path.isEmpty()) return;

  setWindowTitle(QLatin1String(kAppTitle));
  QImageReader reader(path);
  const QImage picture = reader.read();
  if (picture.isNull()) {
    Warn(QStringLiteral("%1: not a picture that can be read (%2); no splash "
                        "is shown")
             .arg(path, reader.errorString()));
    return;
  }
  LayOut(QPixmap::fromImage(picture));

  show();
  center(*this);
  Pause(shown_for);
  hide();
}

void Splash::Check1_Click(bool checked) {
  values_.Write(kShowAgain,
                checked ? QStringLiteral("1") : QStringLiteral("0"));
}

// "ShowAgain" holds a number; 0, the default, asks for the splash.
bool Splash::WantedAgain() {
  const QString text = values_.Read(kShowAgain, QStringLiteral("0"));
  bool is_number = false;
  const double value = text.toDouble(&is_number);
  if (!is_number) {
    Warn(QStringLiteral("the stored \"ShowAgain\" value \"%1\" is not a "
                        "number; it counts as 0")
             .arg(text));
    return true;
  }
  return value == 0;
}

void Splash::LayOut(const QPixmap& picture) {
  const SplashLayout layout =
      LayOutSplash(picture.deviceIndependentSize().toSize() * kTwipsPerDip);
  Image1->setPixmap(picture);
  Image1->setGeometry(Dips(QRect(QPoint(0, 0), layout.image)));
  setFixedSize(Dips(QRect(QPoint(0, 0), layout.window)).size());
  Check1->setGeometry(Dips(layout.check));
  QWidget* const lines[] = {Line1, Line2, Line3, Line4};
  for (int i = 0; i < 4; ++i) lines[i]->setGeometry(Dips(layout.lines[i]));
}

}  // namespace pollwick

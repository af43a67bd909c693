// The designed layout of `Form1`. Positions and sizes are given in twips as
// designed, 15 to the pixel.
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "window/form1.h"

namespace pollwick {
namespace {

// Each value is rounded on its own. For example, 405 twips is 27 px, and 820 twips is 54.67, which
// rounds to 55 px.
QRect Twips(int left, int top, int width, int height) {
  const auto pixels = [](int twips) { return qRound(twips / 15.0); };
  return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}

QPushButton* AddPushButton(QWidget* container, const char* name,
                           const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, container);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(geometry);
  // The button does not take the default role that Enter would trigger when it has focus.
  button->setAutoDefault(false);
  QFont font(QStringLiteral("Arial"));
  // setPointSizeF keeps the fractional size, which a whole-number point size could not hold.
  font.setPointSizeF(11.25);
  font.setBold(true);
  button->setFont(font);
  // The caption keeps the system's button-text colour on a white face.
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, Qt::white);
  button->setPalette(palette);
  return button;
}

QGroupBox* AddFrame(QWidget* window, const char* name, const QString& caption,
                    const QRect& geometry) {
  // Boxes placed in a frame take coordinates relative to the frame, not the window.
  auto* frame = new QGroupBox(caption, window);
  frame->setObjectName(QLatin1String(name));
  frame->setGeometry(geometry);
  return frame;
}

// A box's accessible name is its frame's caption, so that screen readers
// can tell the boxes apart.
QLineEdit* AddLineBox(QGroupBox* frame, const char* name,
                      const QRect& geometry) {
  auto* box = new QLineEdit(frame);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  box->setAccessibleName(frame->title());
  return box;
}

QPlainTextEdit* AddTextArea(QWidget* container, const char* name,
                            const QString& accessible_name,
                            const QRect& geometry) {
  auto* box = new QPlainTextEdit(container);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  box->setAccessibleName(accessible_name);
  // Lines wrap at the box's width, so no horizontal scroll bar is ever needed. The vertical bar
  // stays visible even for short text.
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves focus instead of inserting a tab character, so the order set in SetTabOrder also
  // passes through these boxes.
  box->setTabChangesFocus(true);
  return box;
}

}  // namespace

void Form1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  // There is no maximize button; together with the fixed size, this keeps the window from being
  // resized.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // 8040 by 9105 twips is 536 by 607 pixels. Only the size of the rectangle is used.
  setFixedSize(Twips(0, 0, 8040, 9105).size());
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // Without automatic fill, the white Window colour would not be painted behind the controls.
  setAutoFillBackground(true);
  // Child widgets inherit this 9-point bold font unless they set their own, as the buttons do with
  // 11.25 points.
  setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));

  PushButton1 = AddPushButton(this, "PushButton1", QStringLiteral("Help"),
                              Twips(120, 120, 3840, 405));
  PushButton4 = AddPushButton(this, "PushButton4",
                              QStringLiteral("Load Sample/Example Survey"),
                              Twips(4080, 120, 3840, 405));
  Frame1 = AddFrame(this, "Frame1", QStringLiteral("Page Title"),
                    Twips(120, 600, 7800, 820));
  // A top of 300 twips, 20 px inside the frame, leaves room for the frame's caption above the box.
  Text1 = AddLineBox(Frame1, "Text1", Twips(180, 300, 7420, 345));
  Frame2 = AddFrame(this, "Frame2", QStringLiteral("Name"),
                    Twips(120, 1485, 7800, 820));
  Text5 = AddLineBox(Frame2, "Text5", Twips(180, 300, 7420, 345));
  Frame3 = AddFrame(this, "Frame3", QStringLiteral("Email"),
                    Twips(120, 2400, 7800, 820));
  Text6 = AddLineBox(Frame3, "Text6", Twips(180, 300, 7420, 345));
  // The questions box has no frame, so its accessible name is given directly.
  Text2 = AddTextArea(this, "Text2", QStringLiteral("Survey Questions"),
                      Twips(120, 3360, 7800, 1995));
  Frame4 = AddFrame(this, "Frame4", QStringLiteral("Background Image"),
                    Twips(120, 5415, 7800, 820));
  // The box ends at 6840 twips, leaving a 120-twip gap before the "..." button at 6960. The button
  // ends at 7560, inside the frame's 7800.
  Text3 = AddLineBox(Frame4, "Text3", Twips(180, 300, 6660, 345));
  PushButton2 = AddPushButton(Frame4, "PushButton2", QStringLiteral("..."),
                              Twips(6960, 300, 600, 345));
  // A caption of "..." would tell a screen reader nothing, so the button gets a descriptive name.
  PushButton2->setAccessibleName(QStringLiteral("Choose Background Image"));
  Frame5 = AddFrame(this, "Frame5", QStringLiteral("Message"),
                    Twips(120, 6315, 7800, 1240));
  Text7 =
      AddTextArea(Frame5, "Text7", Frame5->title(), Twips(180, 300, 7420, 750));
  Frame6 = AddFrame(this, "Frame6", QStringLiteral("Output Folder"),
                    Twips(120, 7635, 7800, 820));
  Text4 = AddLineBox(Frame6, "Text4", Twips(180, 300, 6660, 345));
  PushButton3 = AddPushButton(Frame6, "PushButton3", QStringLiteral("..."),
                              Twips(6960, 300, 600, 345));
  PushButton3->setAccessibleName(QStringLiteral("Choose Output Folder"));
  PushButton17 = AddPushButton(this, "PushButton17",
                               QStringLiteral("Start Creating Survey"),
                               Twips(120, 8580, 7800, 405));
}

void Form1::SetTabOrder() {
  // Tab moves through these widgets in this order, starting with the questions box. The array
  // needs the widgets that CreateControls makes.
  QWidget* const order[] = {Text2, PushButton17, PushButton1, Text1,
                            Text5, Text6,        Text4,       PushButton3,
                            Text7, Text3,        PushButton2, PushButton4};
  // Starting at 1 links each widget to the one before it, making 11 calls for the 12 widgets.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    setTabOrder(order[i - 1], order[i]);
  }
}

}  // namespace pollwick

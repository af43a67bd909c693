#include "window/form1.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "window/box_text.h"
#include "window/markup_highlighter.h"

namespace pollwick {
namespace {

// The store's value names of the five stored boxes.
const QString kTitleValue = QStringLiteral("Title");
const QString kQuestionsValue = QStringLiteral("Survey Questions");
const QString kBackgroundValue = QStringLiteral("Background");
const QString kOutputFolderValue = QStringLiteral("Output Folder");
const QString kMessageValue = QStringLiteral("Message");

}  // namespace

Form1::Form1(Dialogs& dialogs, Shell& shell, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      shell_(shell),
      host_(this, dialogs, shell),
      settings_([this](const QString& problem) { WarnStoreFailure(problem); }),
      pointer_(this) {
  CreateControls();
  new MarkupHighlighter(Text2);  // owned by the box's document
  SetTabOrder();
  ConnectControls();
  WatchPointer();
  Text2->setFocus();
}

void Form1::LoadStoredBoxes() {
  Text1->setText(settings_.Read(kTitleValue, QString()));
  SetBoxText(*Text2, settings_.Read(kQuestionsValue, QString()));
  Text3->setText(settings_.Read(kBackgroundValue, QString()));
  const QString desktop = shell_.DesktopFolder();
  Text4->setText(settings_.Read(kOutputFolderValue, desktop));
  SetBoxText(*Text7, settings_.Read(kMessageValue, QString()));
}

// Every change, typed or set by the program, goes to the store whole.
void Form1::ConnectControls() {
  connect(Text1, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.Write(kTitleValue, text); });
  connect(Text2, &QPlainTextEdit::textChanged, this,
          [this] { settings_.WriteBoxText(kQuestionsValue, *Text2); });
  connect(Text3, &QLineEdit::textChanged, this, [this](const QString& text) {
    settings_.Write(kBackgroundValue, text);
  });
  connect(Text4, &QLineEdit::textChanged, this, [this](const QString& text) {
    settings_.Write(kOutputFolderValue, text);
  });
  connect(Text7, &QPlainTextEdit::textChanged, this,
          [this] { settings_.WriteBoxText(kMessageValue, *Text7); });

  connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
  connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
  connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
  connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
  connect(PushButton17, &QPushButton::clicked, this,
          &Form1::PushButton17_Click);
}

// Buttons show the hand; the window's own area, the frames and the two boxes
// outside frames bring the ordinary pointer back. The other boxes are not
// watched: a box takes the movements over it for itself, so a jump from a
// button straight onto one keeps the hand.
void Form1::WatchPointer() {
  pointer_.Watch(this, PointerShape::Default);
  for (QWidget* frame : {Frame1, Frame2, Frame3, Frame4, Frame5, Frame6}) {
    pointer_.Watch(frame, PointerShape::Default);
  }
  pointer_.Watch(Text1, PointerShape::Default);
  pointer_.Watch(Text2, PointerShape::Default);
  pointer_.Watch(Text2->viewport(), PointerShape::Default);
  for (QWidget* button :
       {PushButton1, PushButton2, PushButton3, PushButton4, PushButton17}) {
    pointer_.Watch(button, PointerShape::Custom);
  }
}

void Form1::WarnStoreFailure(const QString& problem) {
  dialogs_.ShowMessage(
      this, QMessageBox::Warning, kAppTitle,
      problem + QStringLiteral("\r\n\r\nWhat you type stays in the boxes, but "
                               "it may not come back at the next start. "
                               "This warning is shown once."));
}

}  // namespace pollwick

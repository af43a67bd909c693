#include "window/main_window.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <limits>
#include <string>

#include "generator/error_report.h"
#include "generator/sample_survey.h"
#include "window/box_text.h"
#include "window/design.h"
#include "window/markup_highlighter.h"

namespace pollwick {
namespace {

// The store's value names of the five stored boxes.
const QString kTitleValue = QStringLiteral("Title");
const QString kQuestionsValue = QStringLiteral("Survey Questions");
const QString kBackgroundValue = QStringLiteral("Background");
const QString kMessageValue = QStringLiteral("Message");

// Where each button's failed steps say they happened.
constexpr std::string_view kHelpLocation =
    "in Zendrik11/7/2013.Form1.PushButton1_Click ";
constexpr std::string_view kPictureLocation =
    "in Zendrik11/7/2013.Form1.PushButton2_Click ";
constexpr std::string_view kFolderLocation =
    "in Zendrik11/7/2013.Form1.PushButton3_Click ";
constexpr std::string_view kSampleLocation =
    "in Zendrik11/7/2013.Form1.PushButton4_Click ";

const QString kMarkupHelp = QStringLiteral(
    "[r] - Radio button\r\n"
    "[c] - Checkbox button\r\n"
    "[s] - Textbox\r\n"
    "[l] - Text Area");

const QString kPictureFilter = QStringLiteral(
    "Picture Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png) "
    "(*.bmp *.jpg *.jpeg *.gif *.png)");

// Each widget holds its font itself: Qt gives inherited fonts up when a
// style sheet is taken off the window.
template <typename Widget>
Widget* Add(QWidget* container, const char* name, const QRect& geometry) {
  auto* widget = new Widget(container);
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(geometry);
  widget->setFont(DesignedFont());
  return widget;
}

QGroupBox* AddFrame(QWidget* window, const char* name, const QString& caption,
                    const QRect& geometry) {
  auto* frame = Add<QGroupBox>(window, name, geometry);
  frame->setTitle(caption);
  return frame;
}

// A box's accessible name is its frame's caption, so that screen readers
// can tell the boxes apart.
QLineEdit* AddLineBox(QGroupBox* frame, const char* name,
                      const QRect& geometry) {
  auto* box = Add<QLineEdit>(frame, name, geometry);
  box->setAccessibleName(frame->title());
  // Qt's default stops at 32767 characters and would cut a longer text.
  box->setMaxLength(std::numeric_limits<int>::max());
  return box;
}

QPlainTextEdit* AddTextArea(QWidget* container, const char* name,
                            const QString& accessible_name,
                            const QRect& geometry) {
  auto* box = Add<QPlainTextEdit>(container, name, geometry);
  box->setAccessibleName(accessible_name);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setTabChangesFocus(true);
  return box;
}

// A drive root comes back from Windows as "C:\"; a doubled separator after
// the drive's colon is folded to one. Other systems have no drive letters.
QString FoldDriveRoots(QString folder) {
#ifdef Q_OS_WIN
  folder.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
#endif
  return folder;
}

}  // namespace

MainWindow::MainWindow(Dialogs& dialogs, Shell& shell, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      shell_(shell),
      settings_([this](const QString& problem) { WarnStoreFailure(problem); }),
      pointer_(this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(Twips(0, 0, 8040, 9105).size());
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  setFont(DesignedFont());
  CreateWidgets();
  new MarkupHighlighter(questions_box_);  // owned by the box's document
  WatchPointer();
  questions_box_->setFocus();
}

void MainWindow::CreateWidgets() {
  QPushButton* help =
      AddButton(this, "PushButton1", QStringLiteral("Help"),
                Twips(120, 120, 3840, 405), &MainWindow::OnHelp);
  QPushButton* sample = AddButton(
      this, "PushButton4", QStringLiteral("Load Sample/Example Survey"),
      Twips(4080, 120, 3840, 405), &MainWindow::OnLoadSample);
  QGroupBox* frame = AddFrame(this, "Frame1", QStringLiteral("Page Title"),
                              Twips(120, 600, 7800, 820));
  title_box_ = AddLineBox(frame, "Text1", Twips(180, 300, 7420, 345));
  frame = AddFrame(this, "Frame2", QStringLiteral("Name"),
                   Twips(120, 1485, 7800, 820));
  name_box_ = AddLineBox(frame, "Text5", Twips(180, 300, 7420, 345));
  frame = AddFrame(this, "Frame3", QStringLiteral("Email"),
                   Twips(120, 2400, 7800, 820));
  email_box_ = AddLineBox(frame, "Text6", Twips(180, 300, 7420, 345));
  questions_box_ =
      AddTextArea(this, "Text2", QStringLiteral("Survey Questions"),
                  Twips(120, 3360, 7800, 1995));
  frame = AddFrame(this, "Frame4", QStringLiteral("Background Image"),
                   Twips(120, 5415, 7800, 820));
  picture_box_ = AddLineBox(frame, "Text3", Twips(180, 300, 6660, 345));
  QPushButton* pick_picture =
      AddButton(frame, "PushButton2", QStringLiteral("..."),
                Twips(6960, 300, 600, 345), &MainWindow::OnPickPicture);
  pick_picture->setAccessibleName(QStringLiteral("Choose Background Image"));
  frame = AddFrame(this, "Frame5", QStringLiteral("Message"),
                   Twips(120, 6315, 7800, 1240));
  message_box_ =
      AddTextArea(frame, "Text7", frame->title(), Twips(180, 300, 7420, 750));
  frame = AddFrame(this, "Frame6", QStringLiteral("Output Folder"),
                   Twips(120, 7635, 7800, 820));
  output_folder_box_ = AddLineBox(frame, "Text4", Twips(180, 300, 6660, 345));
  QPushButton* pick_folder =
      AddButton(frame, "PushButton3", QStringLiteral("..."),
                Twips(6960, 300, 600, 345), &MainWindow::OnPickFolder);
  pick_folder->setAccessibleName(QStringLiteral("Choose Output Folder"));
  QPushButton* create =
      AddButton(this, "PushButton17", QStringLiteral("Start Creating Survey"),
                Twips(120, 8580, 7800, 405), &MainWindow::OnCreateSurvey);

  QWidget* const focus_order[] = {
      questions_box_,     create,       help,
      title_box_,         name_box_,    email_box_,
      output_folder_box_, pick_folder,  message_box_,
      picture_box_,       pick_picture, sample};
  for (std::size_t i = 1; i < std::size(focus_order); ++i) {
    setTabOrder(focus_order[i - 1], focus_order[i]);
  }

  // Every change, typed or set by the program, goes to the store whole.
  const std::pair<QLineEdit*, QString> stored_lines[] = {
      {title_box_, kTitleValue},
      {picture_box_, kBackgroundValue},
      {output_folder_box_, QLatin1String(kOutputFolderValue)}};
  for (const auto& [box, name] : stored_lines) {
    connect(box, &QLineEdit::textChanged, this,
            [this, name](const QString& text) { settings_.Write(name, text); });
  }
  const std::pair<QPlainTextEdit*, QString> stored_areas[] = {
      {questions_box_, kQuestionsValue}, {message_box_, kMessageValue}};
  for (const auto& [box, name] : stored_areas) {
    connect(box, &QPlainTextEdit::textChanged, this,
            [this, box, name] { settings_.WriteBoxText(name, *box); });
  }
}

QPushButton* MainWindow::AddButton(QWidget* container, const char* name,
                                   const QString& caption,
                                   const QRect& geometry,
                                   void (MainWindow::*on_click)()) {
  auto* button = Add<QPushButton>(container, name, geometry);
  button->setText(caption);
  button->setAutoDefault(false);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(11.25);
  font.setBold(true);
  button->setFont(font);
  // The caption keeps the system's button-text colour on a white face.
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, Qt::white);
  button->setPalette(palette);
  connect(button, &QPushButton::clicked, this, on_click);
  return button;
}

// Buttons show the hand; the window's own area, the frames and the two boxes
// outside frames bring the ordinary pointer back. The other boxes are not
// watched: a box takes the movements over it for itself, so a jump from a
// button straight onto one keeps the hand.
void MainWindow::WatchPointer() {
  pointer_.Watch(this, Qt::ArrowCursor);
  for (QWidget* frame : findChildren<QGroupBox*>()) {
    pointer_.Watch(frame, Qt::ArrowCursor);
  }
  pointer_.Watch(title_box_, Qt::ArrowCursor);
  pointer_.Watch(questions_box_, Qt::ArrowCursor);
  pointer_.Watch(questions_box_->viewport(), Qt::ArrowCursor);
  for (QWidget* button : findChildren<QPushButton*>()) {
    pointer_.Watch(button, Qt::PointingHandCursor);
  }
}

// Each value is written back as its box changes, so that the store follows
// the boxes from the first moment. A line box sends no change for the text it
// already holds, the empty text of a first start: that value is written here.
void MainWindow::LoadStoredBoxes() {
  const auto load = [this](QLineEdit* box, const QString& name,
                           const QString& default_text) {
    const QString text = settings_.Read(name, default_text);
    if (text == box->text()) settings_.Write(name, text);
    box->setText(text);
  };
  load(title_box_, kTitleValue, QString());
  questions_box_->setPlainText(settings_.Read(kQuestionsValue, QString()));
  load(picture_box_, kBackgroundValue, QString());
  load(output_folder_box_, QLatin1String(kOutputFolderValue),
       shell_.DesktopFolder());
  message_box_->setPlainText(settings_.Read(kMessageValue, QString()));
}

void MainWindow::WarnStoreFailure(const QString& problem) {
  dialogs_.ShowMessage(
      this, QMessageBox::Warning, kAppTitle,
      problem + QStringLiteral("\r\n\r\nWhat you type stays in the boxes, but "
                               "it may not come back at the next start. "
                               "This warning is shown once."));
}

// The five buttons number their steps and run them under the trap: a failing
// step is reported in an "Application Error" box and the button goes on with
// the step after it.

void MainWindow::OnHelp() {
  StepTrap trap(kHelpLocation, *this);
  trap.Run(100, [&] {
    dialogs_.ShowMessage(this, QMessageBox::Information, kAppTitle,
                         kMarkupHelp);
  });
}

void MainWindow::OnPickPicture() {
  StepTrap trap(kPictureLocation, *this);
  // Steps 100 to 104 set up the dialog and cannot fail.
  QString picture;
  trap.Run(106, [&] {
    picture = QDir::toNativeSeparators(dialogs_.ChooseFile(
        this, QStringLiteral("Select single file"), kPictureFilter));
  });
  bool chosen = true;  // a failed test goes on with step 110
  trap.Run(108, [&] { chosen = !picture.isEmpty(); });
  if (!chosen) return;
  trap.Run(110, [&] { SetPointer(Qt::WaitCursor); });
  trap.Run(112, [&] { picture_box_->setText(picture); });
  trap.Run(114, [&] { SetPointer(Qt::ArrowCursor); });
}

void MainWindow::OnPickFolder() {
  StepTrap trap(kFolderLocation, *this);
  QString folder;
  trap.Run(100, [&] {
    folder = QDir::toNativeSeparators(
        dialogs_.ChooseFolder(this, QStringLiteral("Please select folder:")));
  });
  bool cancelled = false;  // a failed test goes on with step 104
  trap.Run(102, [&] { cancelled = folder.isEmpty(); });
  if (cancelled) return;
  trap.Run(104, [&] { SetPointer(Qt::WaitCursor); });
  bool has_separator = true;  // a failed test goes on with step 108
  trap.Run(106, [&] { has_separator = folder.endsWith(QDir::separator()); });
  if (has_separator) {
    trap.Run(108, [&] { output_folder_box_->setText(FoldDriveRoots(folder)); });
  } else {
    trap.Run(110, [&] {
      output_folder_box_->setText(FoldDriveRoots(folder) + QDir::separator());
    });
  }
  trap.Run(112, [&] { SetPointer(Qt::ArrowCursor); });
}

void MainWindow::OnLoadSample() {
  StepTrap trap(kSampleLocation, *this);
  QString questions;
  trap.Run(100, [&] { questions = FromUtf8(kSampleQuestions); });
  trap.Run(102, [&] { title_box_->setText(FromUtf8(kSampleTitle)); });
  trap.Run(104, [&] { questions_box_->setPlainText(questions); });
  trap.Run(106, [&] {
    const QString program_folder = shell_.ProgramFolder();
    if (program_folder.isEmpty()) {
      throw StepFailure("The program's own folder cannot be found");
    }
    picture_box_->setText(ShippedFile(program_folder, kSampleBackgroundName));
  });
  trap.Run(108, [&] {
    const QString desktop = shell_.DesktopFolder();
    if (desktop.isEmpty()) {
      throw StepFailure("The desktop folder cannot be found");
    }
    output_folder_box_->setText(desktop);
  });
  trap.Run(110, [&] { message_box_->setPlainText(FromUtf8(kSampleMessage)); });
}

void MainWindow::OnCreateSurvey() {
  const std::string title = title_box_->text().toStdString();
  const std::string questions = BoxText(*questions_box_).toStdString();
  const std::string background = picture_box_->text().toStdString();
  const std::string output_folder = output_folder_box_->text().toStdString();
  const std::string name = name_box_->text().toStdString();
  const std::string email = email_box_->text().toStdString();
  const std::string message = BoxText(*message_box_).toStdString();
  GenerateSurvey(
      {title, questions, background, output_folder, name, email, message},
      *this);
}

void MainWindow::ReportError(std::string_view description,
                             std::string_view location, int line) {
  dialogs_.ShowMessage(this, QMessageBox::Warning, FromUtf8(kErrorReportTitle),
                       FromUtf8(ErrorReportText(description, location, line)));
}

void MainWindow::ShowDone() {
  dialogs_.ShowMessage(this, QMessageBox::NoIcon, kAppTitle,
                       QStringLiteral("Done."));
}

void MainWindow::OpenPage(const std::string& page_file,
                          const std::string& working_folder) {
  shell_.OpenPage(FromUtf8(page_file), FromUtf8(working_folder));
}

StampTime MainWindow::Now() { return shell_.Now(); }

}  // namespace pollwick

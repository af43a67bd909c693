// The five buttons of `Form1`. Each numbers its steps and runs them under the
// trap: a failing step is reported in an "Application Error" box and the
// handler goes on with the step after it.
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "generator/generate_survey.h"
#include "generator/sample_survey.h"
#include "generator/step_trap.h"
#include "window/add_folder.h"
#include "window/box_text.h"
#include "window/form1.h"

namespace pollwick {
namespace {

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
    "Picture Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png)|"
    "*.bmp;*.jpg;*.jpeg;*.gif;*.png");

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

void Form1::PushButton1_Click() {
  StepTrap trap(kHelpLocation, host_);
  // This handler has only one step, so a failure here is reported and the handler simply ends.
  trap.Run(100, [&] {
    dialogs_.ShowMessage(this, QMessageBox::Information, kAppTitle,
                         kMarkupHelp);
  });
}

void Form1::PushButton2_Click() {
  StepTrap trap(kPictureLocation, host_);
  // Clearing the name first keeps a name left over from an earlier choice from reaching the test
  // at step 108.
  trap.Run(100, [&] { CommonDialog1.FileName.clear(); });
  trap.Run(102, [&] {
    CommonDialog1.DialogTitle = QStringLiteral("Select single file");
  });
  trap.Run(104, [&] { CommonDialog1.Filter = kPictureFilter; });
  trap.Run(106, [&] { CommonDialog1.ShowOpen(dialogs_, this); });
  bool chosen = true;  // a failed test goes on with line 110
  trap.Run(108, [&] { chosen = !CommonDialog1.FileName.isEmpty(); });
  // An empty name ends the handler before the pointer turns busy, so nothing has to be restored.
  if (!chosen) return;
  // Step 114 runs even if step 112 fails, so the pointer is restored after any failure in between.
  trap.Run(110, [&] { SetMousePointer(PointerShape::Busy); });
  trap.Run(112, [&] { Text3->setText(CommonDialog1.FileName); });
  trap.Run(114, [&] { SetMousePointer(PointerShape::Default); });
}

void Form1::PushButton3_Click() {
  StepTrap trap(kFolderLocation, host_);
  QString folder;
  trap.Run(100, [&] {
    folder = AddFolder::BrowseForFolder(
        dialogs_, this, QStringLiteral("Please select folder:"));
  });
  bool cancelled = false;  // a failed test goes on with line 104
  // An empty folder from the browser is taken as a cancel.
  trap.Run(102, [&] { cancelled = folder.isEmpty(); });
  if (cancelled) return;
  trap.Run(104, [&] { SetMousePointer(PointerShape::Busy); });
  bool has_separator = true;  // a failed test goes on with line 108
  // For example, "/home/ann/" keeps its text, while "/home/ann" gets a separator appended. On
  // Windows the separator is "\".
  trap.Run(106, [&] { has_separator = folder.endsWith(QDir::separator()); });
  if (has_separator) {
    trap.Run(108, [&] { Text4->setText(FoldDriveRoots(folder)); });
  } else {
    trap.Run(110, [&] {
      // On Windows, "C:\Data" becomes "C:\Data\".
      Text4->setText(FoldDriveRoots(folder) + QDir::separator());
    });
  }
  // This step runs even when step 108 or 110 failed, so the busy pointer never stays on.
  trap.Run(112, [&] { SetMousePointer(PointerShape::Default); });
}

void Form1::PushButton4_Click() {
  StepTrap trap(kSampleLocation, host_);
  QString questions;
  // If this step fails, `questions` stays empty and step 104 fills the box with empty text.
  trap.Run(100, [&] { questions = FromUtf8(kSampleQuestions); });
  trap.Run(102, [&] { Text1->setText(FromUtf8(kSampleTitle)); });
  trap.Run(104, [&] { SetBoxText(*Text2, questions); });
  // Throwing sends an empty folder to the trap's report. Without it, the box would get a bare
  // separator plus the file name, a path at the root.
  trap.Run(106, [&] {
    const QString program_folder = shell_.ProgramFolder();
    if (program_folder.isEmpty()) {
      throw StepFailure("The program's own folder cannot be found");
    }
    Text3->setText(program_folder + QDir::separator() +
                   FromUtf8(kSampleBackgroundName));
  });
  trap.Run(108, [&] {
    const QString desktop = shell_.DesktopFolder();
    // On failure the box keeps whatever it held before.
    if (desktop.isEmpty()) {
      throw StepFailure("The desktop folder cannot be found");
    }
    Text4->setText(desktop);
  });
  trap.Run(110, [&] { SetBoxText(*Text7, FromUtf8(kSampleMessage)); });
}

void Form1::PushButton17_Click() {
  // The boxes are read as they stand at the click. The braced list passes them in order: title,
  // questions, background, output folder, name, email, message. That order must match the fields
  // it initialises. Unlike the other four handlers, this one runs no StepTrap.
  const std::string title = Text1->text().toStdString();
  // The two multi-line boxes are plain-text editors, read through BoxText rather than text().
  const std::string questions = BoxText(*Text2).toStdString();
  const std::string background = Text3->text().toStdString();
  const std::string output_folder = Text4->text().toStdString();
  const std::string name = Text5->text().toStdString();
  const std::string email = Text6->text().toStdString();
  const std::string message = BoxText(*Text7).toStdString();
  GenerateSurvey(
      {title, questions, background, output_folder, name, email, message},
      host_);
}

}  // namespace pollwick

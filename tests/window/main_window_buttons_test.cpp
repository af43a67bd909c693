// The five buttons: sample, start, the two pickers and help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
#include <sstream>

#include "generator/generate_command.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"
#include "tests/window/main_window_fixture.h"

namespace pollwick {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using testing::MainWindowTest;
using testing::ReadFile;
using testing::TempFolder;

// Drives the main window's five buttons through the fixture's recording dialogs, shell and
// settings store, and checks what each click leaves in the boxes, in the store and in message
// boxes. The sample button fills five boxes, each written to the store as its change signal fires.
// The start button turns the boxes into a page and, when every step succeeds, asks the shell to
// open it. The two pickers take answers preset in the dialog recorder, and help shows one
// information box. Tests change the shell recorder's folders or clock after the form is built and
// before clicking, so the buttons read them at click time.
const QString kSampleQuestions = QStringLiteral(
    "[1] What product did you test?\r\n[s]\r\n\r\n"
    "[2] Would you use this product again?\r\n[r] a) Yes\r\n[r] b) No\r\n"
    "[r] c) Maybe\r\n\r\n"
    "[3] How would you rate the quality of the product?\r\n[c] a) Good\r\n"
    "[c] b) Average\r\n[c] c) Poor\r\n\r\n"
    "[4] Are there any additional comments that you would like to make about "
    "the product?\r\n[l]");

// Like the questions, the message is compared in CR LF, the form TextOf gives for multi-line
// boxes.
const QString kSampleMessage = QStringLiteral(
    "Complete all questions, check your answers ...\r\n"
    "Click FINISHED button when survey is complete..");

// The pre-typed text shows that the sample overwrites Title and Questions but leaves Name and
// Email as they are.
TEST_F(MainWindowTest, TheSampleFillsFiveBoxesAndStoresThemInOrder) {
  QTest::keyClicks(Line("Text1"), "old title");
  QTest::keyClicks(Area("Text2"), "old questions");
  QTest::keyClicks(Line("Text5"), "Ann");
  QTest::keyClicks(Line("Text6"), "ann@example.com");
  // One record per store write seen: the stored value that changed and what the store held for it
  // when the box's signal fired.
  struct Stored {
    QString name;
    std::optional<QString> on_disk;
  };
  std::vector<Stored> writes;
  // These connections come after the form's own, so Qt runs them after the form's handler, and the
  // recorded value shows whether the store was written within that same change.
  const auto watch = [&](auto* box, auto signal, const QString& name) {
    QObject::connect(box, signal, [&, box, name] {
      writes.push_back({name, store_.OnDisk(name)});
    });
  };
  watch(Line("Text1"), &QLineEdit::textChanged, "Title");
  watch(Area("Text2"), &QPlainTextEdit::textChanged, "Survey Questions");
  watch(Line("Text3"), &QLineEdit::textChanged, "Background");
  watch(Line("Text4"), &QLineEdit::textChanged, "Output Folder");
  watch(Area("Text7"), &QPlainTextEdit::textChanged, "Message");

  // The watchers are connected after the keystrokes above, so only the sample's changes are
  // recorded; five records means one change per box.
  Button("PushButton4")->click();

  // Box name and the text it should show; the row order is also the order the writes must arrive
  // in.
  const QString expected[][2] = {
      {"Text1", "My Product Survey"},
      {"Text2", kSampleQuestions},
      {"Text3", "/opt/pollwick/background.gif"},
      {"Text4", "/home/tester/Desktop/"},
      {"Text7", kSampleMessage},
  };
  ASSERT_EQ(writes.size(), 5u);
  const char* kValues[] = {"Title", "Survey Questions", "Background",
                           "Output Folder", "Message"};
  for (int i = 0; i < 5; ++i) {
    const QByteArray box = expected[i][0].toLatin1();
    EXPECT_EQ(TextOf(box.constData()), expected[i][1]);
    EXPECT_EQ(writes[i].name, kValues[i]);
    EXPECT_EQ(writes[i].on_disk, expected[i][1]) << "not on disk at once";
  }
  EXPECT_EQ(TextOf("Text5"), "Ann");
  EXPECT_EQ(TextOf("Text6"), "ann@example.com");
  EXPECT_THAT(dialogs_.messages, ElementsAre());

  // A second click must give the same texts again rather than add to them.
  Button("PushButton4")->click();
  EXPECT_EQ(TextOf("Text2"), kSampleQuestions);
  EXPECT_EQ(TextOf("Text4"), "/home/tester/Desktop/");
}

// With both shell folders empty, two sample steps report. The background box keeps its typed text,
// and the message step after them still runs.
TEST_F(MainWindowTest, ASampleStepThatFailsIsReportedAndTheOthersStillRun) {
  shell_.program_folder = "";
  shell_.desktop_folder = "";
  QTest::keyClicks(Line("Text3"), "/kept.gif");
  Button("PushButton4")->click();
  EXPECT_THAT(dialogs_.ReportedLines(), ElementsAre(106, 108));
  // Each box's text carries the click handler's location followed by the reported number.
  EXPECT_THAT(
      dialogs_.messages,
      Each(Field(&testing::Message::text,
                 ::testing::Property(
                     &QString::toStdString,
                     ::testing::HasSubstr("\r\nin Zendrik11/7/2013.Form1."
                                          "PushButton4_Click at line ")))));
  EXPECT_EQ(TextOf("Text3"), "/kept.gif");
  EXPECT_EQ(TextOf("Text4"), "");
  EXPECT_EQ(TextOf("Text7"), kSampleMessage);
}

// Runs the window and the command-line generator on the same inputs and requires byte-identical
// pages.
TEST_F(MainWindowTest, StartingTheSampleWritesTheSamePageAsTheCommandLine) {
  TempFolder program, desktop, command_output;
  testing::WriteFile(program / "background.gif", "GIF89a picture");
  shell_.program_folder = QString::fromStdString(program / "");
  // chop drops the last character, the separator that `/ ""` leaves, so the window sees the
  // program folder without a trailing separator while the command below is given it with one.
  shell_.program_folder.chop(1);
  shell_.desktop_folder = QString::fromStdString(desktop.folder());
  // A fixed clock; the command gets the same instant as its source date epoch, so both pages carry
  // the same stamp.
  shell_.clock = UtcStampTime(1767225600);

  // Start works from whatever the sample has just put in the boxes.
  Button("PushButton4")->click();
  Button("PushButton17")->click();

  const std::string page = desktop / "My Product Survey.htm";
  // Success is one plain box titled with the program's name and one request to open the page with
  // the desktop folder as its working folder.
  EXPECT_THAT(dialogs_.messages, ElementsAre(Field(&testing::Message::text,
                                                   QStringLiteral("Done."))));
  EXPECT_EQ(dialogs_.messages[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(dialogs_.messages[0].title, "Pollwick");
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(shell_.opened[0].file.toStdString(), page);
  EXPECT_EQ(shell_.opened[0].working_folder.toStdString(), desktop.folder());

  std::istringstream input;
  std::ostringstream output, errors;
  // The command runs with empty input and an opener that does nothing, writing into its own folder
  // so that its page cannot be mistaken for the window's.
  const int status = RunGenerateCommand(
      {"--sample", "--output", command_output.folder()},
      {.program_folder = program / "",
       .desktop_folder = desktop.folder(),
       .source_date_epoch = "1767225600",
       .input = input,
       .output = output,
       .errors = errors,
       .open_page = [](const std::string&, const std::string&) {}});
  ASSERT_EQ(status, kAllStepsDone) << errors.str();
  EXPECT_EQ(ReadFile(page), ReadFile(command_output / "My Product Survey.htm"));
  // Both pages must also equal the reference sample page for that stamp, and the background
  // picture must be copied to the desktop folder.
  EXPECT_EQ(ReadFile(page), testing::SamplePage("00:00:00|01-01-2026"));
  EXPECT_EQ(ReadFile(desktop / "background.gif"), "GIF89a picture");
}

// An output folder that does not exist makes several steps fail, and each failure shows its own
// warning box.
TEST_F(MainWindowTest, AMissingOutputFolderGivesOneBoxPerFailedStep) {
  TempFolder pictures;
  testing::WriteFile(pictures / "sky.gif", "GIF89a");
  Line("Text3")->setText(QString::fromStdString(pictures / "sky.gif"));
  // The picture exists, so only the output folder is missing.
  Line("Text4")->setText(QString::fromStdString(pictures / "missing/"));
  Area("Text2")->setPlainText("[1] Why?\n[s]");

  Button("PushButton17")->click();

  const std::vector<int> lines = dialogs_.ReportedLines();
  // The first three numbers and the last are fixed; how many come in between is left open.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(std::vector<int>(lines.begin(), lines.begin() + 3),
              ElementsAre(106, 116, 118));
  EXPECT_EQ(lines.back(), 218);
  // Every box carries a number, so messages and numbers pair one to one.
  EXPECT_EQ(lines.size(), dialogs_.messages.size()) << "a box without a number";
  for (const testing::Message& message : dialogs_.messages) {
    EXPECT_EQ(message.owner, form_.get());
    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_TRUE(message.text.contains(
        "\r\nin Zendrik11/7/2013.Form1.PushButton17_Click at line "));
  }
  EXPECT_TRUE(shell_.opened.empty());
}

// The picker's answer goes to both the box and the store. An empty answer, as from a cancelled
// dialog, changes neither, leaves the pointer as it was set and shows no message.
TEST_F(MainWindowTest, ThePicturePickerFillsTheBackgroundOrLeavesIt) {
  dialogs_.file_answer = "/srv/pictures/sky.gif";
  Button("PushButton2")->click();
  EXPECT_EQ(TextOf("Text3"), "/srv/pictures/sky.gif");
  EXPECT_EQ(store_.OnDisk("Background"), "/srv/pictures/sky.gif");
  ASSERT_EQ(dialogs_.file_requests.size(), 1u);
  EXPECT_EQ(dialogs_.file_requests[0].title, "Select single file");
  // The filter is in Qt's form: a label, then space-separated patterns in parentheses.
  EXPECT_EQ(dialogs_.file_requests[0].filter,
            "Picture Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png) "
            "(*.bmp *.jpg *.jpeg *.gif *.png)");

  // Setting the hand first shows that a cancel does not reset the pointer.
  form_->SetPointer(Qt::PointingHandCursor);
  dialogs_.file_answer = "";
  Button("PushButton2")->click();
  EXPECT_EQ(TextOf("Text3"), "/srv/pictures/sky.gif");
  EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

// Each chosen folder ends in exactly one separator: one is added when missing and none when
// present, so `/` stays `/`.
TEST_F(MainWindowTest, TheFolderPickerEndsTheFolderInOneSeparator) {
  const std::pair<QString, QString> kChoices[] = {
      {"/home/ann/Surveys", "/home/ann/Surveys/"},
      {"/home/ann/Surveys/", "/home/ann/Surveys/"},
      {"/", "/"},
      {"//server/share", "//server/share/"},
  };
  for (const auto& [chosen, shown] : kChoices) {
    dialogs_.folder_answer = chosen;
    Button("PushButton3")->click();
    EXPECT_EQ(TextOf("Text4"), shown);
    EXPECT_EQ(store_.OnDisk("Output Folder"), shown);
  }
  // A cancelled choice leaves the last folder. All five requests carry the same title, and the
  // pointer ends as the arrow.
  dialogs_.folder_answer = "";
  Button("PushButton3")->click();
  EXPECT_EQ(TextOf("Text4"), "//server/share/");
  EXPECT_THAT(dialogs_.folder_titles, Each(QString("Please select folder:")));
  EXPECT_EQ(dialogs_.folder_titles.size(), 5u);
  EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

// Help is a single information box owned by the form.
TEST_F(MainWindowTest, HelpListsTheFourAnswerCodes) {
  Button("PushButton1")->click();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  const testing::Message& help = dialogs_.messages[0];
  EXPECT_EQ(help.owner, form_.get());
  EXPECT_EQ(help.icon, QMessageBox::Information);
  EXPECT_EQ(help.title, "Pollwick");
  EXPECT_EQ(help.text,
            "[r] - Radio button\r\n[c] - Checkbox button\r\n"
            "[s] - Textbox\r\n[l] - Text Area");
}

}  // namespace
}  // namespace pollwick

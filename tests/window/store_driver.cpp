// A main window on the real settings store, in a process of its own, for the
// tests of killed and racing programs. The store is wherever XDG_CONFIG_HOME
// says. It loads the boxes as a start does, then:
//
//   store_driver type [--preload CHARS] TEXT
//     fills Text2 with DriverQuestions(CHARS) if asked, types TEXT at its end
//     ("\n" is the Return key), saying "typed N" after each keystroke and
//     "done W" at the end, W being the warning boxes shown; then waits for
//     standard input to close, or to be killed.
//   store_driver race BOX CHAR COUNT
//     says "ready", waits for a line on standard input, types CHAR COUNT
//     times, into Text2 and BOX in turn, says "done W" and ends.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <iostream>
#include <string>

#include "tests/window/recorders.h"
#include "tests/window/store_driver_text.h"
#include "window/box_text.h"
#include "window/main_window.h"

namespace pollwick::testing {
namespace {

// The test waits for each line, so it leaves at once.
void Say(const std::string& line) { std::cout << line << std::endl; }

std::string Done(const RecordingDialogs& dialogs) {
  return "done " + std::to_string(dialogs.messages.size());
}

int Type(MainWindow& form, const RecordingDialogs& dialogs, qsizetype preload,
         const QString& text) {
  auto* questions = form.findChild<QPlainTextEdit*>(QStringLiteral("Text2"));
  if (preload > 0) questions->setPlainText(DriverQuestions(preload));
  questions->moveCursor(QTextCursor::End);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      QTest::keyClick(questions, Qt::Key_Return);
    } else {
      QTest::keyClicks(questions, QString(text[i]));
    }
    Say("typed " + std::to_string(i + 1));
  }
  Say(Done(dialogs));
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}

int Race(MainWindow& form, const RecordingDialogs& dialogs, const QString& box,
         const QString& character, int count) {
  QWidget* boxes[] = {form.findChild<QWidget*>(QStringLiteral("Text2")),
                      form.findChild<QWidget*>(box)};
  if (boxes[1] == nullptr) return 2;
  Say("ready");
  std::string go;
  std::getline(std::cin, go);
  for (int i = 0; i < count; ++i) QTest::keyClicks(boxes[i % 2], character);
  Say(Done(dialogs));
  return 0;
}

int Run(const QStringList& arguments) {
  RecordingDialogs dialogs;
  RecordingShell shell;
  MainWindow form(dialogs, shell);
  form.LoadStoredBoxes();
  if (arguments.size() == 3 && arguments[1] == "type") {
    return Type(form, dialogs, 0, arguments[2]);
  }
  if (arguments.size() == 5 && arguments[1] == "type" &&
      arguments[2] == "--preload") {
    return Type(form, dialogs, arguments[3].toLongLong(), arguments[4]);
  }
  if (arguments.size() == 5 && arguments[1] == "race") {
    return Race(form, dialogs, arguments[2], arguments[3],
                arguments[4].toInt());
  }
  std::cerr << "usage: store_driver type [--preload CHARS] TEXT\n"
               "       store_driver race BOX CHAR COUNT\n";
  return 2;
}

}  // namespace
}  // namespace pollwick::testing

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return pollwick::testing::Run(QCoreApplication::arguments());
}

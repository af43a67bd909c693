// Stand-ins for the window's dialogs and shell that answer from a script and
// record what was asked.
#ifndef POLLWICK_TESTS_WINDOW_RECORDERS_H_
#define POLLWICK_TESTS_WINDOW_RECORDERS_H_

#include <QRegularExpression>
#include <functional>
#include <vector>

#include "window/dialogs.h"
#include "window/shell.h"

namespace pollwick::testing {

// One recorded ShowMessage call, with its owner so a test can tell which window the box was shown
// over.
struct Message {
  QWidget* owner;
  QMessageBox::Icon icon;
  QString title;
  QString text;
};

// ChooseFile leaves suggested empty; only ChooseSaveFile fills it.
struct FileRequest {
  QString title;
  QString filter;
  QString suggested = {};  // a save dialog's
};

// Each call is appended to its own list and answered from the matching answer field, which stays
// empty unless a test sets it, as a cancelled dialog would answer.
class RecordingDialogs : public Dialogs {
 public:
  void ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                   const QString& text) override {
    messages.push_back({owner, icon, title, text});
  }
  QString ChooseFile(QWidget*, const QString& title,
                     const QString& filter) override {
    file_requests.push_back({title, filter});
    return file_answer;
  }
  QString ChooseSaveFile(QWidget*, const QString& title,
                         const QString& suggested,
                         const QString& filter) override {
    save_requests.push_back({title, filter, suggested});
    return save_answer;
  }
  QString ChooseFolder(QWidget*, const QString& title) override {
    folder_titles.push_back(title);
    return folder_answer;
  }

  // The line numbers of the "Application Error" boxes, in order.
  std::vector<int> ReportedLines() const {
    // Matches the digits between "at line " and a carriage return; a box without that pattern
    // gives an empty capture, which toInt turns into 0.
    static const QRegularExpression kAtLine(QStringLiteral("at line (\\d+)\r"));
    std::vector<int> lines;
    for (const Message& message : messages) {
      // Only boxes with exactly this title count; warnings and other boxes are skipped.
      if (message.title != QStringLiteral("Application Error")) continue;
      lines.push_back(kAtLine.match(message.text).captured(1).toInt());
    }
    return lines;
  }

  std::vector<Message> messages;
  std::vector<FileRequest> file_requests;
  std::vector<FileRequest> save_requests;
  std::vector<QString> folder_titles;
  QString file_answer;
  QString save_answer;
  QString folder_answer;
};

struct OpenedPage {
  QString file;
  QString working_folder;
};

// The folder queries return the public fields as set, and OpenPage only records its arguments in
// opened.
class RecordingShell : public Shell {
 public:
  QString ProgramFolder() override { return program_folder; }
  QString DesktopFolder() override { return desktop_folder; }
  void OpenPage(const QString& file, const QString& working_folder) override {
    opened.push_back({file, working_folder});
  }
  StampTime Now() override { return clock; }

  QString program_folder = QStringLiteral("/opt/pollwick");
  // Ends in a separator, and code that takes it as a default gets that text unchanged.
  QString desktop_folder = QStringLiteral("/home/tester/Desktop/");
  std::vector<OpenedPage> opened;
  // Fixed, so every Now() returns the same stamp unless a test changes it.
  StampTime clock{14, 5, 9, 3, 7, 2026};
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_WINDOW_RECORDERS_H_

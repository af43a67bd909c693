// The main window: the seven boxes a survey is made from, the five buttons,
// and the wiring that stores every edit at once. Its objectName is "Form1",
// and its widgets keep the names that skins select them by.
#ifndef POLLWICK_WINDOW_MAIN_WINDOW_H_
#define POLLWICK_WINDOW_MAIN_WINDOW_H_

#include <QWidget>

#include "generator/generate_survey.h"
#include "window/dialogs.h"
#include "window/pointer_feedback.h"
#include "window/settings.h"
#include "window/shell.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pollwick {

class MainWindow : public QWidget, private SurveyHost {
  Q_OBJECT

 public:
  // Boxes and pickers go through `dialogs`, folders, browser and clock
  // through `shell`; both must outlive the window.
  MainWindow(Dialogs& dialogs, Shell& shell, QWidget* parent = nullptr);

  // The program's one settings store: the window's boxes, and whatever else
  // the program keeps. Its failures are told in a box over the window.
  Settings& settings() { return settings_; }

  // Fills the five stored boxes from the settings store, in their order.
  void LoadStoredBoxes();

  // The pointer shown over the window; see PointerFeedback.
  Qt::CursorShape pointer() const { return pointer_.pointer(); }
  void SetPointer(Qt::CursorShape shape) { pointer_.SetPointer(shape); }
  void SetHandCursor(const QCursor& hand) { pointer_.SetHandCursor(hand); }

 private slots:
  void OnCreateSurvey();
  void OnLoadSample();
  void OnHelp();
  void OnPickPicture();
  void OnPickFolder();

 private:
  void CreateWidgets();
  QPushButton* AddButton(QWidget* container, const char* name,
                         const QString& caption, const QRect& geometry,
                         void (MainWindow::*on_click)());
  void WatchPointer();
  void WarnStoreFailure(const QString& problem);

  // How the generation run reaches the window.
  void ReportError(std::string_view description, std::string_view location,
                   int line) override;
  void ShowDone() override;
  void OpenPage(const std::string& page_file,
                const std::string& working_folder) override;
  StampTime Now() override;

  Dialogs& dialogs_;
  Shell& shell_;
  Settings settings_;
  PointerFeedback pointer_;

  QLineEdit* title_box_;
  QLineEdit* name_box_;
  QLineEdit* email_box_;
  QPlainTextEdit* questions_box_;
  QLineEdit* picture_box_;
  QPlainTextEdit* message_box_;
  QLineEdit* output_folder_box_;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_MAIN_WINDOW_H_

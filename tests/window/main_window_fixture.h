// A main window on recorders, with a store of its own.
#ifndef POLLWICK_TESTS_WINDOW_MAIN_WINDOW_FIXTURE_H_
#define POLLWICK_TESTS_WINDOW_MAIN_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "tests/window/recorders.h"
#include "tests/window/store_folder.h"
#include "window/box_text.h"
#include "window/main_window.h"

namespace pollwick::testing {

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : form_(std::make_unique<MainWindow>(dialogs_, shell_)) {}

  // Closes the window and starts the program's window again.
  void Restart() {
    form_.reset();
    form_ = std::make_unique<MainWindow>(dialogs_, shell_);
    form_->LoadStoredBoxes();
  }

  QLineEdit* Line(const char* name) {
    return form_->findChild<QLineEdit*>(name);
  }
  QPlainTextEdit* Area(const char* name) {
    return form_->findChild<QPlainTextEdit*>(name);
  }
  QPushButton* Button(const char* name) {
    return form_->findChild<QPushButton*>(name);
  }
  // The text of any of the seven boxes, multi-line ones in CR LF.
  QString TextOf(const char* name) {
    if (QLineEdit* line = Line(name)) return line->text();
    return BoxText(*Area(name));
  }

  StoreFolder store_;  // before the form: the form's store opens there
  RecordingDialogs dialogs_;
  RecordingShell shell_;
  std::unique_ptr<MainWindow> form_;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_WINDOW_MAIN_WINDOW_FIXTURE_H_

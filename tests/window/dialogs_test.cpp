// The real message boxes, answered by a timer as a user would answer them.
#include "window/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "tests/window/main_window_fixture.h"

namespace pollwick {
namespace {

struct SeenBox {
  QWidget* parent = nullptr;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  int buttons = 0;
};

// Waits for the next modal message box, notes what it shows and presses its
// OK button. A box that never comes fails the test instead of blocking it.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  const SeenBox& seen() const { return seen_; }
  bool closed() const { return closed_; }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen_ = {box->parentWidget(), box->icon(), box->windowTitle(), box->text(),
             static_cast<int>(box->buttons().size())};
    closed_ = true;
    timer_.stop();
    box->button(QMessageBox::Ok)->click();
  }

  QTimer timer_;
  SeenBox seen_;
  bool closed_ = false;
};

TEST(QtDialogsTest, AMessageBoxShowsItsLinesAndClosesWithOk) {
  QtDialogs dialogs;
  BoxCloser closer;
  dialogs.ShowMessage(nullptr, QMessageBox::Warning, "Application Error",
                      "Cannot copy\r\nin Form1 at line 106\r\rPlease email");
  ASSERT_TRUE(closer.closed());
  EXPECT_EQ(closer.seen().icon, QMessageBox::Warning);
  EXPECT_EQ(closer.seen().title, "Application Error");
  EXPECT_EQ(closer.seen().text,
            "Cannot copy\nin Form1 at line 106\n\nPlease email");
  EXPECT_EQ(closer.seen().buttons, 1);
}

class RealBoxTest : public testing::MainWindowTest {
 protected:
  QtDialogs real_dialogs_;
};

TEST_F(RealBoxTest, HelpShowsARealInformationBoxOverTheWindow) {
  form_ = std::make_unique<MainWindow>(real_dialogs_, shell_);
  form_->show();
  BoxCloser closer;
  Button("PushButton1")->click();
  ASSERT_TRUE(closer.closed());
  EXPECT_EQ(closer.seen().parent, form_.get());
  EXPECT_EQ(closer.seen().icon, QMessageBox::Information);
  EXPECT_EQ(closer.seen().title, "Pollwick");
  EXPECT_EQ(closer.seen().text,
            "[r] - Radio button\n[c] - Checkbox button\n"
            "[s] - Textbox\n[l] - Text Area");
}

}  // namespace
}  // namespace pollwick

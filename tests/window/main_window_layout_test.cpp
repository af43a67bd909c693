// The designed layout: places in twips, fonts, colours and the focus order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QTest>

#include "tests/window/main_window_fixture.h"

namespace pollwick {
namespace {

using ::testing::ElementsAreArray;
using testing::MainWindowTest;

int Pixels(int twips) { return qRound(twips / 15.0); }

// Each row gives the widget, the object name of its parent, its caption and its place in twips
// relative to that parent.
TEST_F(MainWindowTest, ControlsSitWhereTheyWereDesigned) {
  const struct {
    const char* name;
    const char* container;
    const char* caption;
    int left, top, width, height;
  } kLayout[] = {
      {"PushButton1", "Form1", "Help", 120, 120, 3840, 405},
      {"PushButton4", "Form1", "Load Sample/Example Survey", 4080, 120, 3840,
       405},
      {"Frame1", "Form1", "Page Title", 120, 600, 7800, 820},
      {"Text1", "Frame1", "", 180, 300, 7420, 345},
      {"Frame2", "Form1", "Name", 120, 1485, 7800, 820},
      {"Text5", "Frame2", "", 180, 300, 7420, 345},
      {"Frame3", "Form1", "Email", 120, 2400, 7800, 820},
      {"Text6", "Frame3", "", 180, 300, 7420, 345},
      {"Text2", "Form1", "", 120, 3360, 7800, 1995},
      {"Frame4", "Form1", "Background Image", 120, 5415, 7800, 820},
      {"Text3", "Frame4", "", 180, 300, 6660, 345},
      {"PushButton2", "Frame4", "...", 6960, 300, 600, 345},
      {"Frame5", "Form1", "Message", 120, 6315, 7800, 1240},
      {"Text7", "Frame5", "", 180, 300, 7420, 750},
      {"Frame6", "Form1", "Output Folder", 120, 7635, 7800, 820},
      {"Text4", "Frame6", "", 180, 300, 6660, 345},
      {"PushButton3", "Frame6", "...", 6960, 300, 600, 345},
      {"PushButton17", "Form1", "Start Creating Survey", 120, 8580, 7800, 405},
  };
  for (const auto& control : kLayout) {
    SCOPED_TRACE(control.name);
    const QWidget* widget = form_->findChild<QWidget*>(control.name);
    ASSERT_NE(widget, nullptr);
    // The parent must be the named frame or the form itself, so a box moved out of its frame fails
    // here.
    EXPECT_EQ(widget->parentWidget()->objectName(), control.container);
    EXPECT_EQ(widget->geometry(),
              QRect(Pixels(control.left), Pixels(control.top),
                    Pixels(control.width), Pixels(control.height)));
    // Only buttons and frames have a caption to check; the boxes' empty captions are never
    // compared.
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), control.caption);
    } else if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
      EXPECT_EQ(frame->title(), control.caption);
    }
  }
  // The counts catch a button or frame added without a row in the table.
  EXPECT_EQ(form_->findChildren<QPushButton*>().size(), 5);
  EXPECT_EQ(form_->findChildren<QGroupBox*>().size(), 6);
}

TEST_F(MainWindowTest, TheWindowIsWhiteFixedAndHasNoMaximizeButton) {
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(form_->minimumSize(), QSize(536, 607));
  EXPECT_EQ(form_->maximumSize(), QSize(536, 607));
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  // A white window colour only shows when the form fills its own background.
  EXPECT_EQ(form_->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(form_->autoFillBackground());
}

TEST_F(MainWindowTest, FontsAreArialBold) {
  // Only these five widgets are checked for this font; the other boxes and frames are not.
  for (const char* name : {"Frame1", "Frame5", "Text1", "Text2", "Text7"}) {
    const QFont font = form_->findChild<QWidget*>(name)->font();
    EXPECT_EQ(font.family(), "Arial") << name;
    EXPECT_EQ(font.pointSizeF(), 9.0) << name;
    EXPECT_TRUE(font.bold()) << name;
  }
  for (const QPushButton* button : form_->findChildren<QPushButton*>()) {
    EXPECT_EQ(button->font().family(), "Arial");
    EXPECT_EQ(button->font().pointSizeF(), 11.25);
    EXPECT_TRUE(button->font().bold());
    // Buttons get a white face but keep the application's button text colour.
    EXPECT_EQ(button->palette().color(QPalette::Button), QColor(Qt::white));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText),
              QApplication::palette().color(QPalette::ButtonText));
  }
}

// Each name matches its frame's caption, except for the questions box, which has no frame.
TEST_F(MainWindowTest, BoxesAreNamedAfterTheirFrames) {
  const std::pair<const char*, const char*> kNames[] = {
      {"Text1", "Page Title"},
      {"Text2", "Survey Questions"},
      {"Text3", "Background Image"},
      {"Text4", "Output Folder"},
      {"Text5", "Name"},
      {"Text6", "Email"},
      {"Text7", "Message"},
  };
  for (const auto& [box, name] : kNames) {
    EXPECT_EQ(form_->findChild<QWidget*>(box)->accessibleName(), name);
  }
}

// The form is shown and activated so that focus and Tab work. Thirteen presses walk the twelve
// controls and return to the first.
TEST_F(MainWindowTest, FocusStartsInTheQuestionsAndTabFollowsTheDesignedOrder) {
  form_->show();
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  std::vector<QString> order;
  for (int i = 0; i < 13; ++i) {
    order.push_back(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_THAT(order, ElementsAreArray<QString>(
                         {"Text2", "PushButton17", "PushButton1", "Text1",
                          "Text5", "Text6", "Text4", "PushButton3", "Text7",
                          "Text3", "PushButton2", "PushButton4", "Text2"}));
  // Tab must move focus out of the questions box rather than be typed into it.
  EXPECT_EQ(TextOf("Text2"), "") << "Tab went into the box as a character";
}

}  // namespace
}  // namespace pollwick

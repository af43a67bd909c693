// Pointer feedback: the hand over buttons, the ordinary pointer elsewhere,
// and the busy pointer that hovering never replaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBitmap>
#include <QGroupBox>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>

#include "tests/window/main_window_fixture.h"

namespace pollwick {
namespace {

using testing::MainWindowTest;

// Shows the window before each test, then moves the real mouse over named widgets and reads the
// form's pointer() and each widget's own cursor. step_ shifts every move, so repeated moves onto
// the same widget still land on a new point. Buttons set the hand and resetting areas take it
// back. Boxes inside frames keep whatever was set, and while a picker writes its box the form's
// pointer stays the wait cursor however the mouse moves.
class PointerTest : public MainWindowTest {
 protected:
  void SetUp() override {
    form_->show();
    // Mouse moves only reach the widgets once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Moves the mouse onto `name`, a little further each time so that every
  // call is a movement.
  void MoveOnto(const char* name) {
    QWidget* widget = form_->findChild<QWidget*>(name);
    // A plain-text box takes mouse events on its viewport, so the move goes there.
    if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) {
      widget = area->viewport();
    }
    // The offset cycles through eight places, from 4 to 11 pixels on both axes.
    QTest::mouseMove(widget, QPoint(4 + step_ % 8, 4 + step_ % 8));
    ++step_;
  }
  // Moves the mouse onto the window's own margin, above the frames.
  void MoveOntoMargin() {
    // Only x varies, from 260 to 267; y stays at 36.
    QTest::mouseMove(form_.get(), QPoint(260 + step_ % 8, 36));
    ++step_;
  }

  // The form is matched by its own name because findChild searches only its children.
  Qt::CursorShape ShapeOver(const char* name) {
    QWidget* widget = form_->objectName() == name
                          ? form_.get()
                          : form_->findChild<QWidget*>(name);
    return widget->cursor().shape();
  }

  int step_ = 0;
};

// Each button sets the hand and the margin takes it back. Each resetting area is then entered
// straight from a button.
TEST_F(PointerTest, ButtonsSetTheHandAndResettingAreasTakeItBack) {
  EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
  for (const char* button : {"PushButton1", "PushButton2", "PushButton3",
                             "PushButton4", "PushButton17"}) {
    SCOPED_TRACE(button);
    MoveOnto(button);
    EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);
    MoveOntoMargin();
    EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
  }
  for (const char* resetting : {"Frame1", "Frame2", "Frame3", "Frame4",
                                "Frame5", "Frame6", "Text1", "Text2"}) {
    SCOPED_TRACE(resetting);
    MoveOnto("PushButton1");
    MoveOnto(resetting);
    EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
  }
}

// Boxes in frames leave the form's hand in place while their own cursor stays the arrow. Entering
// the frame resets the form to the arrow and gives the box its text cursor.
TEST_F(PointerTest, BoxesInsideFramesKeepTheHandUntilAResettingArea) {
  for (const char* box : {"Text3", "Text4", "Text5", "Text6", "Text7"}) {
    SCOPED_TRACE(box);
    MoveOnto("PushButton3");
    MoveOnto(box);
    EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);
    EXPECT_EQ(ShapeOver(box), Qt::ArrowCursor) << "no icon shows the arrow";
  }
  // A box's border and scroll bar are not a notifying area of their own.
  QTest::mouseMove(Area("Text7"), QPoint(1, 1));
  EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);
  QTest::mouseMove(Area("Text7")->verticalScrollBar(), QPoint(5, 20));
  EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);
  QTest::mouseMove(Area("Text2")->verticalScrollBar(), QPoint(5, 20));
  EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);

  MoveOnto("PushButton3");
  MoveOnto("Frame6");
  EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
  EXPECT_EQ(ShapeOver("Text4"), Qt::IBeamCursor) << "a box's own pointer";
  EXPECT_EQ(ShapeOver("PushButton3"), Qt::ArrowCursor);
}

// With a custom hand set, every widget listed, the form included, shows that bitmap.
TEST_F(PointerTest, TheHandCursorIsShownEverywhereForTheHand) {
  QBitmap hand(32, 32);
  hand.fill(Qt::color1);
  form_->SetHandCursor(QCursor(hand, hand));
  MoveOnto("PushButton17");
  for (const char* name :
       {"Form1", "Frame1", "Text1", "Text2", "Text4", "PushButton17"}) {
    EXPECT_EQ(ShapeOver(name), Qt::BitmapCursor) << name;
  }
}

// The slot runs inside the picker's write to the background box, so it samples the pointer and
// moves the mouse while the form is busy.
TEST_F(PointerTest, HoveringNeverReplacesTheBusyPointer) {
  std::vector<Qt::CursorShape> settings;
  Qt::CursorShape shown = Qt::BlankCursor;
  QObject::connect(Line("Text3"), &QLineEdit::textChanged, [&] {
    settings.push_back(form_->pointer());
    MoveOnto("PushButton2");
    settings.push_back(form_->pointer());
    MoveOntoMargin();
    settings.push_back(form_->pointer());
    shown = ShapeOver("Text1");
  });
  MoveOnto("PushButton2");
  dialogs_.file_answer = "/srv/pictures/sky.gif";
  Button("PushButton2")->click();
  // Three samples, all the wait cursor, show that neither the button nor the margin replaced it.
  EXPECT_THAT(settings, ::testing::Each(Qt::WaitCursor));
  EXPECT_EQ(settings.size(), 3u);
  EXPECT_EQ(shown, Qt::WaitCursor);
  // After the write the arrow is back, and hovering sets the hand again.
  EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
  EXPECT_EQ(ShapeOver("Text1"), Qt::IBeamCursor);
  MoveOnto("PushButton2");
  EXPECT_EQ(form_->pointer(), Qt::PointingHandCursor);
}

TEST_F(PointerTest, TheFolderPickerIsBusyOnlyWhileWriting) {
  std::vector<Qt::CursorShape> while_writing;
  QObject::connect(Line("Text4"), &QLineEdit::textChanged,
                   [&] { while_writing.push_back(form_->pointer()); });
  MoveOnto("PushButton3");
  dialogs_.folder_answer = "/home/ann";
  Button("PushButton3")->click();
  // The single change to the folder box happens under the wait cursor, and the arrow is back
  // afterwards.
  EXPECT_THAT(while_writing, ::testing::ElementsAre(Qt::WaitCursor));
  EXPECT_EQ(form_->pointer(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace pollwick

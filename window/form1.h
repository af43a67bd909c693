// `Form1`, the one window: the seven boxes a survey is made from, the five
// buttons, and the wiring that stores every edit at once.
#ifndef POLLWICK_WINDOW_FORM1_H_
#define POLLWICK_WINDOW_FORM1_H_

#include <QWidget>

#include "window/common_dialog.h"
#include "window/dialogs.h"
#include "window/pointer_feedback.h"
#include "window/settings.h"
#include "window/shell.h"
#include "window/window_host.h"

class QCursor;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pollwick {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // Boxes and pickers go through `dialogs`, folders, browser and clock
  // through `shell`; both must outlive the window.
  Form1(Dialogs& dialogs, Shell& shell, QWidget* parent = nullptr);

  // Fills the five stored boxes from the settings store, in their order.
  void LoadStoredBoxes();

  PointerShape MousePointer() const { return pointer_.MousePointer(); }
  void SetMousePointer(PointerShape shape) { pointer_.SetMousePointer(shape); }
  void SetMouseIcon(const QCursor& icon) { pointer_.SetMouseIcon(icon); }
  void SetHoverPointer(PointerShape shape) { pointer_.SetHoverPointer(shape); }

 private slots:
  void PushButton1_Click();
  void PushButton2_Click();
  void PushButton3_Click();
  void PushButton4_Click();
  void PushButton17_Click();

 private:
  void CreateControls();
  void SetTabOrder();
  void ConnectControls();
  void WatchPointer();
  void WarnStoreFailure(const QString& problem);

  Dialogs& dialogs_;
  Shell& shell_;
  WindowHost host_;
  Settings settings_;
  PointerFeedback pointer_;
  CommonDialog CommonDialog1;

  QPushButton* PushButton1;
  QPushButton* PushButton4;
  QGroupBox* Frame1;
  QLineEdit* Text1;
  QGroupBox* Frame2;
  QLineEdit* Text5;
  QGroupBox* Frame3;
  QLineEdit* Text6;
  QPlainTextEdit* Text2;
  QGroupBox* Frame4;
  QLineEdit* Text3;
  QPushButton* PushButton2;
  QGroupBox* Frame5;
  QPlainTextEdit* Text7;
  QGroupBox* Frame6;
  QLineEdit* Text4;
  QPushButton* PushButton3;
  QPushButton* PushButton17;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_FORM1_H_

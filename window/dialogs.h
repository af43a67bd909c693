// The modal boxes and pickers the window shows. The window reaches them only
// through this interface, so that tests can answer them without a screen.
#ifndef POLLWICK_WINDOW_DIALOGS_H_
#define POLLWICK_WINDOW_DIALOGS_H_

#include <QMessageBox>
#include <QString>

class QWidget;

namespace pollwick {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A message box with one OK button, modal over `owner`. `text` separates
  // its lines by CR LF or by lone CRs; returns when the box is dismissed.
  virtual void ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                           const QString& title, const QString& text) = 0;

  // An open-file dialog. `filter` is in Qt's form, "Description (*.a *.b)".
  // Returns the chosen file, or the empty text when cancelled.
  virtual QString ChooseFile(QWidget* owner, const QString& title,
                             const QString& filter) = 0;

  // A save-file dialog that starts at `suggested` (a path) and asks before
  // a file is replaced. Returns the chosen path, or the empty text when
  // cancelled.
  virtual QString ChooseSaveFile(QWidget* owner, const QString& title,
                                 const QString& suggested,
                                 const QString& filter) = 0;

  // A folder dialog that starts at the top of the file system. Returns the
  // chosen folder as the dialog gives it, or the empty text when cancelled.
  virtual QString ChooseFolder(QWidget* owner, const QString& title) = 0;
};

// The real boxes and pickers: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs {
 public:
  void ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                   const QString& text) override;
  QString ChooseFile(QWidget* owner, const QString& title,
                     const QString& filter) override;
  QString ChooseSaveFile(QWidget* owner, const QString& title,
                         const QString& suggested,
                         const QString& filter) override;
  QString ChooseFolder(QWidget* owner, const QString& title) override;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_DIALOGS_H_

// The real boxes and pickers: QMessageBox and QFileDialog.
#ifndef POLLWICK_WINDOW_QT_DIALOGS_H_
#define POLLWICK_WINDOW_QT_DIALOGS_H_

#include "window/dialogs.h"

namespace pollwick {

class QtDialogs : public Dialogs {
 public:
  void ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                   const QString& text) override;
  QString ChooseFile(QWidget* owner, const QString& title,
                     const QString& filter) override;
  QString ChooseFolder(QWidget* owner, const QString& title) override;
};

// `text` with its CR LF pairs and lone CRs turned into the LF line breaks a
// Qt label shows.
QString DisplayLines(QString text);

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_QT_DIALOGS_H_

#include "window/dialogs.h"

#include <QDir>
#include <QFileDialog>

namespace pollwick {

void QtDialogs::ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                            const QString& title, const QString& text) {
  // A label breaks lines at LF only.
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(icon, title, lines, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString QtDialogs::ChooseFile(QWidget* owner, const QString& title,
                              const QString& filter) {
  // The description already lists the patterns; Qt's copy of them would
  // show twice.
  return QFileDialog::getOpenFileName(owner, title, QString(), filter, nullptr,
                                      QFileDialog::HideNameFilterDetails);
}

QString QtDialogs::ChooseSaveFile(QWidget* owner, const QString& title,
                                  const QString& suggested,
                                  const QString& filter) {
  return QFileDialog::getSaveFileName(owner, title, suggested, filter);
}

QString QtDialogs::ChooseFolder(QWidget* owner, const QString& title) {
  // Starting at the root every time: Qt would otherwise remember the last
  // folder, and the picker keeps no state between clicks.
  return QFileDialog::getExistingDirectory(owner, title, QDir::rootPath());
}

}  // namespace pollwick

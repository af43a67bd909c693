// Preloaded into the real program by its tests: every modal dialog the
// program would show is noted in the file that POLLWICK_BOX_LOG names, as
// "TITLE|TEXT" on one line with its line breaks written "\n", and answered at
// once (a message box with OK), so that the program goes on without anyone
// at the screen.
#include <QFile>
#include <QMessageBox>

int QDialog::exec() {
  const auto* box = qobject_cast<const QMessageBox*>(this);
  QFile log(qEnvironmentVariable("POLLWICK_BOX_LOG"));
  if (log.open(QIODevice::Append)) {
    QString line = windowTitle() + u'|' + (box ? box->text() : QString());
    line.replace(u'\n', QStringLiteral("\\n"));
    log.write(line.toUtf8() + '\n');
  }
  return box ? int(QMessageBox::Ok) : int(QDialog::Rejected);
}

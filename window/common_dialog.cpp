/*
 * Converts the picker's "Description|*.a;*.b" filters into Qt's form and shows the open-file
 * dialog through `Dialogs`.
 */
#include "window/common_dialog.h"

#include <QDir>
#include <QStringList>

#include "generator/step_trap.h"

namespace pollwick {

QString QtFileFilter(const QString& filter) {
  if (filter.isEmpty()) return QString();
  const QStringList parts = filter.split(QLatin1Char('|'));
  // An odd count leaves a description without patterns: "Pictures|*.png|Icons" splits into three
  // parts.
  if (parts.size() % 2 != 0) {
    throw StepFailure("Invalid file filter: " + filter.toStdString());
  }
  QStringList pairs;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Qt separates patterns with spaces, so "*.a;*.b" becomes "*.a *.b".
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    pairs << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return pairs.join(QStringLiteral(";;"));
}

void CommonDialog::ShowOpen(Dialogs& dialogs, QWidget* owner) {
  const QString chosen =
      dialogs.ChooseFile(owner, DialogTitle, QtFileFilter(Filter));
  if (!chosen.isEmpty()) FileName = QDir::toNativeSeparators(chosen);
}

}  // namespace pollwick

#include "window/box_text.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace pollwick {

QString BoxText(const QPlainTextEdit& box) {
  // The raw text keeps what the plain text would change: no-break spaces stay
  // no-break spaces.
  QString text = box.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
  text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
  return text;
}

}  // namespace pollwick

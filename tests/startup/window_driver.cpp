// Preloaded into the real program by its tests, as a hand and an eye at the
// screen. Every 50 ms it writes what the windows show into
// $POLLWICK_DRIVER_DIR/state, one "NAME=TEXT" line per named widget (a
// table's cells as "NAME[ROW,COLUMN]=TEXT", a picture as
// "NAME=picture WxH"), and carries out the new lines of
// $POLLWICK_DRIVER_DIR/commands:
//   click NAME       clicks the first enabled button called NAME
//   grab NAME PATH   saves a picture of the widget called NAME
//   close            closes every window, as its close button does
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>

namespace {

QWidget* Named(const QString& name) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (widget->objectName() == name && (!button || button->isEnabled())) {
      return widget;
    }
  }
  return nullptr;
}

void Describe(QWidget* widget, QByteArray& state) {
  const QString name = widget->objectName();
  if (name.isEmpty() || !widget->isVisible()) return;
  QString text = QStringLiteral("visible");
  if (auto* line = qobject_cast<QLineEdit*>(widget)) text = line->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    const QPixmap picture = label->pixmap();
    text = picture.isNull() ? label->text()
                            : QStringLiteral("picture %1x%2")
                                  .arg(picture.width())
                                  .arg(picture.height());
  }
  if (auto* table = qobject_cast<QTableWidget*>(widget)) {
    for (int row = 0; row < table->rowCount(); ++row) {
      for (int column = 0; column < table->columnCount(); ++column) {
        if (const QTableWidgetItem* item = table->item(row, column)) {
          state += QStringLiteral("%1[%2,%3]=%4\n")
                       .arg(name)
                       .arg(row)
                       .arg(column)
                       .arg(item->text())
                       .toUtf8();
        }
      }
    }
  }
  state += (name + u'=' + text + u'\n').toUtf8();
}

void Carry(const QStringList& words) {
  if (words.value(0) == u"click") {
    if (auto* button = qobject_cast<QAbstractButton*>(Named(words.value(1)))) {
      button->click();
    }
  } else if (words.value(0) == u"grab") {
    if (QWidget* widget = Named(words.value(1))) {
      widget->grab().save(words.value(2));
    }
  } else if (words.value(0) == u"close") {
    for (QWidget* window : QApplication::topLevelWidgets()) window->close();
  }
}

void Tick(const QDir& folder, int& done) {
  QFile commands(folder.filePath(QStringLiteral("commands")));
  if (commands.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = commands.readAll().split('\n');
    // The last piece is a line still being written.
    for (; done < lines.size() - 1; ++done) {
      Carry(QString::fromUtf8(lines[done]).split(u' '));
    }
  }
  QByteArray state;
  for (QWidget* widget : QApplication::allWidgets()) Describe(widget, state);
  QSaveFile file(folder.filePath(QStringLiteral("state")));
  if (file.open(QIODevice::WriteOnly)) {
    file.write(state);
    file.commit();
  }
}

void StartDriver() {
  const QString folder = qEnvironmentVariable("POLLWICK_DRIVER_DIR");
  if (folder.isEmpty()) return;
  auto* timer = new QTimer(QCoreApplication::instance());
  static int done = 0;  // the commands carried out
  QObject::connect(timer, &QTimer::timeout,
                   [folder] { Tick(QDir(folder), done); });
  timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)

// The skin: a Qt style sheet in "x/o.cjs" beside the program, laid over the
// main window, and laid again whenever the file changes, so that a skin can
// be written with the program running.
#ifndef POLLWICK_STARTUP_SKIN_H_
#define POLLWICK_STARTUP_SKIN_H_

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace pollwick {

class Skin : public QObject {
  Q_OBJECT

 public:
  explicit Skin(QWidget& window, QObject* parent = nullptr);

  // When `path` is a regular, visible file: the window and its frames take
  // the desktop's button colour and the sheet in the file is laid over the
  // window. Without the file nothing happens. A sheet that cannot be read
  // or parsed leaves the window as it was, with one warning.
  void Apply(const QString& path);

 private:
  void Reload();
  void WatchFolder();
  // Lays the sheet from the file over the window, and watches the file once
  // it could be read. When it cannot be read or parsed: the window without
  // any sheet, a warning that ends in `instead`, and false.
  bool LaySheet(const QString& instead);

  QPointer<QWidget> window_;
  QString path_;
  QFileSystemWatcher watcher_;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_SKIN_H_

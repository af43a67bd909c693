#include "startup/skin.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QWidget>

#include "startup/desktop.h"

namespace pollwick {
namespace {

// Qt reports a sheet it cannot parse only as a warning of its own, printed
// while the sheet is set. This catches that warning for the time it lives
// and passes every other message on.
class UnparsableSheetCatcher {
 public:
  UnparsableSheetCatcher() : previous_(qInstallMessageHandler(&Handle)) {
    active_ = this;
  }
  ~UnparsableSheetCatcher() {
    qInstallMessageHandler(previous_);
    active_ = nullptr;
  }
  UnparsableSheetCatcher(const UnparsableSheetCatcher&) = delete;
  UnparsableSheetCatcher& operator=(const UnparsableSheetCatcher&) = delete;

  bool caught() const { return caught_; }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context,
                     const QString& message) {
    if (message.startsWith(QLatin1String("Could not parse"))) {
      active_->caught_ = true;
    } else if (active_->previous_ != nullptr) {
      active_->previous_(type, context, message);
    }
  }

  static inline UnparsableSheetCatcher* active_ = nullptr;
  QtMessageHandler previous_;
  bool caught_ = false;
};

// The system's button-face colour, which follows the desktop's theme.
void GiveButtonFace(QWidget& widget) {
  const QPalette system = QApplication::palette();
  QPalette palette = widget.palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window,
                     system.color(group, QPalette::Button));
  }
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

}  // namespace

Skin::Skin(QWidget& window, QObject* parent)
    : QObject(parent), window_(&window) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &Skin::Reload);
  // A file deleted and written anew is no longer watched; its folder tells
  // when it is back.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_)) {
      Reload();
    }
  });
}

void Skin::Apply(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || file.isHidden()) return;
  path_ = path;
  watcher_.addPath(file.absolutePath());

  const QPalette plain = window_->palette();
  const bool plain_filled = window_->autoFillBackground();
  GiveButtonFace(*window_);
  const QList<QGroupBox*> frames = window_->findChildren<QGroupBox*>();
  for (QGroupBox* frame : frames) GiveButtonFace(*frame);
  if (LaySheet(QStringLiteral("the window stays plain"))) return;

  window_->setPalette(plain);
  window_->setAutoFillBackground(plain_filled);
  for (QGroupBox* frame : frames) {
    frame->setPalette(QPalette());
    frame->setAutoFillBackground(false);
  }
}

void Skin::Reload() {
  LaySheet(QStringLiteral("the window is drawn without the skin"));
}

bool Skin::LaySheet(const QString& instead) {
  QFile file(path_);
  QString failure;
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    // Editors that save by replacing the file end the watch on the old one.
    if (!watcher_.files().contains(path_)) watcher_.addPath(path_);
    // Before it is polished, a window takes a sheet only in part and never
    // reports a bad one.
    window_->ensurePolished();
    UnparsableSheetCatcher catcher;
    window_->setStyleSheet(QString::fromUtf8(file.readAll()));
    if (!catcher.caught()) return true;
    failure = QStringLiteral("is not a style sheet that Qt can read");
  } else {
    failure = QStringLiteral("cannot be read (%1)").arg(file.errorString());
  }
  window_->setStyleSheet(QString());
  desktop::Warn(QStringLiteral("%1 %2; %3").arg(path_, failure, instead));
  return false;
}

}  // namespace pollwick

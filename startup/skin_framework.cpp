#include "startup/skin_framework.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "startup/warning.h"

namespace pollwick {
namespace {

DispatchResult Failure(const QString& why) { return {QVariant(), why}; }

bool HasType(const QVariant& value, QMetaType::Type type) {
  return value.typeId() == type;
}

// Qt reports a sheet it cannot parse only as a warning of its own, printed
// while the sheet is set. This catches that warning for the time it lives
// and passes every other message on.
class UnparsableSheetCatcher {
 public:
  UnparsableSheetCatcher() {
    active_ = this;
    previous_ = qInstallMessageHandler(&Handle);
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
  QtMessageHandler previous_ = nullptr;
  bool caught_ = false;
};

QString ReadSheet(const QString& path, QString* failure) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *failure = QStringLiteral("cannot be read (%1)").arg(file.errorString());
    return QString();
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

qint32 WindowHandle(QWidget& window) {
  // Handles fit in 32 bits wherever the window system hands out small ones;
  // only the attached window's own handle needs to match.
  return static_cast<qint32>(window.winId());
}

SkinFramework::SkinFramework(QObject* parent) : QObject(parent) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this,
          &SkinFramework::Reload);
}

SkinFramework::~SkinFramework() { TakeOff(); }

DispatchResult SkinFramework::Invoke(int member, DispatchKind kind,
                                     const QVariantList& arguments) {
  const bool put = kind == DispatchKind::kPropertyPut;
  const bool one_bool =
      arguments.size() == 1 && HasType(arguments.first(), QMetaType::Bool);
  switch (member) {
    case kSkinOptions:
      if (kind == DispatchKind::kPropertyGet && arguments.isEmpty()) {
        return {QVariant(options_), QString()};
      }
      if (put && arguments.size() == 1 &&
          HasType(arguments.first(), QMetaType::Int)) {
        options_ = arguments.first().toInt();
        WatchFile();
        return {};
      }
      break;
    case kSkinLoad:
      if (kind == DispatchKind::kMethod) return Load(arguments);
      break;
    case kSkinApplyWindow:
      if (kind == DispatchKind::kMethod) return ApplyWindow(arguments);
      break;
    case kSkinEnabled:
      if (put && one_bool) {
        enabled_ = arguments.first().toBool();
        return Draw();
      }
      break;
    case kSkinWindowOnly:
      if (put && one_bool) {
        window_only_ = arguments.first().toBool();
        return Draw();
      }
      break;
  }
  return Failure(QStringLiteral("the skin component has no member %1 that "
                                "takes this call with %2 argument(s)")
                     .arg(member)
                     .arg(arguments.size()));
}

DispatchResult SkinFramework::Load(const QVariantList& arguments) {
  if (arguments.size() != 2 || !HasType(arguments[0], QMetaType::QString) ||
      !HasType(arguments[1], QMetaType::QString)) {
    return Failure(QStringLiteral("loading a skin takes a path and a section"));
  }
  if (!arguments[1].toString().isEmpty()) {
    return Failure(
        QStringLiteral("a skin file has no sections, so \"%1\" is unknown")
            .arg(arguments[1].toString()));
  }
  QString failure;
  const QString sheet = ReadSheet(arguments[0].toString(), &failure);
  if (!failure.isEmpty()) return Failure(failure);
  path_ = arguments[0].toString();
  sheet_ = sheet;
  WatchFile();
  return Draw();
}

DispatchResult SkinFramework::ApplyWindow(const QVariantList& arguments) {
  if (arguments.size() != 1 || !HasType(arguments.first(), QMetaType::Int)) {
    return Failure(QStringLiteral("applying a skin takes a window handle"));
  }
  const qint32 handle = arguments.first().toInt();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // A window without a handle yet cannot be the one meant, and asking for
    // its handle would create one.
    if (window->internalWinId() != 0 && WindowHandle(*window) == handle) {
      TakeOff();
      window_ = window;
      return Draw();
    }
  }
  return Failure(
      QStringLiteral("there is no window with handle %1 to skin").arg(handle));
}

DispatchResult SkinFramework::Draw() {
  TakeOff();
  if (window_ == nullptr || !enabled_) return {};
  // Before it is polished, a window that has a sheet of its own takes a new
  // one only in part and never reports a bad one.
  window_->ensurePolished();
  UnparsableSheetCatcher catcher;
  if (window_only_) {
    plain_sheet_ = window_->styleSheet();
    window_->setStyleSheet(sheet_);
    drawn_on_ = Target::kWindow;
  } else {
    plain_sheet_ = qApp->styleSheet();
    qApp->setStyleSheet(sheet_);
    drawn_on_ = Target::kApplication;
  }
  if (catcher.caught()) {
    TakeOff();
    return Failure(QStringLiteral("is not a style sheet that Qt can read"));
  }
  return {};
}

void SkinFramework::TakeOff() {
  if (drawn_on_ == Target::kWindow && window_ != nullptr) {
    window_->setStyleSheet(plain_sheet_);
  } else if (drawn_on_ == Target::kApplication && qApp != nullptr) {
    qApp->setStyleSheet(plain_sheet_);
  }
  drawn_on_ = Target::kNone;
}

void SkinFramework::WatchFile() {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if ((options_ & kSkinReloadOnChange) != 0 && !path_.isEmpty()) {
    watcher_.addPath(path_);
  }
}

void SkinFramework::Reload() {
  // Editors that save by replacing the file end the watch on the old one.
  WatchFile();
  QString failure;
  const QString sheet = ReadSheet(path_, &failure);
  if (failure.isEmpty()) {
    sheet_ = sheet;
    failure = Draw().failure;
  }
  if (!failure.isEmpty()) {
    TakeOff();
    Warn(QStringLiteral("%1: %2; the window is drawn without the skin")
             .arg(path_, failure));
  }
}

}  // namespace pollwick

/*
 * Gives the main window and its frames the button-face colour, then drives a skin component
 * through a fixed order of calls: load the file, read the options, write options, enabled and
 * window-only, and apply to the window. Each widget's look is recorded before any colour changes.
 * When any call fails, each widget gets its recorded look back and one warning names the file and
 * the failure.
 */
#include "startup/apply_skin.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QWidget>
#include <utility>
#include <vector>

#include "generator/shipped_files.h"
#include "startup/warning.h"

namespace pollwick {
namespace {

// How a widget looked before the skin, to put back when the skin fails.
class PlainLook {
 public:
  // Whether the widget had a palette of its own is kept apart from the palette itself. On restore,
  // a widget that only inherited its colours gets an empty palette rather than the copy, which
  // would otherwise become a palette of its own.
  explicit PlainLook(QWidget* widget)
      : widget_(widget),
        palette_(widget->palette()),
        own_palette_(widget->testAttribute(Qt::WA_SetPalette)),
        auto_fill_(widget->autoFillBackground()) {}

  void Restore() const {
    widget_->setPalette(own_palette_ ? palette_ : QPalette());
    widget_->setAutoFillBackground(auto_fill_);
  }

 private:
  QWidget* widget_;
  QPalette palette_;
  bool own_palette_;
  bool auto_fill_;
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
  // Without auto-fill, the Window colour set above would not paint the widget's background.
  widget.setAutoFillBackground(true);
}

// The six calls; the first failure ends them.
QString DriveComponent(SkinDispatch& component, const QString& path,
                       QWidget& window) {
  DispatchResult result = component.Invoke(kSkinLoad, DispatchKind::kMethod,
                                           {path, QStringLiteral("")});
  if (!result.ok()) return result.failure;

  result = component.Invoke(kSkinOptions, DispatchKind::kPropertyGet, {});
  if (!result.ok()) return result.failure;
  bool is_number = false;
  // Example: options 6 are written back as 7. A value that does not convert to an integer stops
  // the calls before anything is written.
  const qint32 options = result.value.toInt(&is_number);
  if (!is_number) {
    return QStringLiteral("the skin component's options \"%1\" are no number")
        .arg(result.value.toString());
  }
  // Bit 0 on, every other bit as the component had it.
  const std::pair<int, QVariant> writes[] = {
      {kSkinOptions, QVariant(static_cast<qint32>(options | 1))},
      {kSkinEnabled, QVariant(true)},
      {kSkinWindowOnly, QVariant(true)}};
  for (const auto& [member, value] : writes) {
    result = component.Invoke(member, DispatchKind::kPropertyPut, {value});
    if (!result.ok()) return result.failure;
  }

  result = component.Invoke(kSkinApplyWindow, DispatchKind::kMethod,
                            {QVariant(WindowHandle(window))});
  // An empty failure text tells ApplySkin that every call succeeded.
  return result.failure;
}

}  // namespace

QString SkinFilePath(const QString& program_folder) {
  return QString::fromStdString(
      ShippedFilePath(program_folder.toStdString(), "x/o.cjs"));
}

void ApplySkin(QWidget& window, const QList<QWidget*>& frames,
               const QString& program_folder, SkinDispatch& component) {
  const QString path = SkinFilePath(program_folder);
  const QFileInfo file(path);
  // A hidden skin file counts as absent.
  if (!file.isFile() || file.isHidden()) return;

  std::vector<PlainLook> plain{PlainLook(&window)};
  for (QWidget* frame : frames) plain.emplace_back(frame);
  GiveButtonFace(window);
  for (QWidget* frame : frames) GiveButtonFace(*frame);

  const QString failure = DriveComponent(component, path, window);
  if (failure.isEmpty()) return;
  for (const PlainLook& look : plain) look.Restore();
  Warn(QStringLiteral("%1: %2; the window stays plain").arg(path, failure));
}

}  // namespace pollwick

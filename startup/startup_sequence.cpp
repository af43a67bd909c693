#include "startup/startup_sequence.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QRadioButton>

#include "startup/app_icon.h"
#include "startup/apply_skin.h"
#include "startup/hand_cursor.h"
#include "startup/home_page.h"
#include "window/window_host.h"

namespace pollwick {
namespace {

// The kinds of control that take the button face with a skinned window; on
// the main window these are its six frames.
QList<QWidget*> RecolouredControls(QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (qobject_cast<QGroupBox*>(control) || qobject_cast<QLabel*>(control) ||
        qobject_cast<QCheckBox*>(control) ||
        qobject_cast<QRadioButton*>(control)) {
      controls.append(control);
    }
  }
  return controls;
}

}  // namespace

void Form1_Load(const StartupParts& parts) {
  Form1& form = parts.form;
  const QString program_folder = parts.shell.ProgramFolder();

  ApplySkin(form, RecolouredControls(form), program_folder, parts.skin);
  parts.host.CenterOnScreen(form);
  form.setWindowTitle(QLatin1String(kAppTitle));
  form.setWindowIcon(ApplicationIcon());
  if (const std::optional<QCursor> hand = HandCursor(program_folder)) {
    form.SetMouseIcon(*hand);
  }
  // The home page goes to the browser the way a written page does, so the
  // start never waits for it.
  MaybeOpenHomePage(parts.host.SecondsSinceMidnight(),
                    [&](const QString& address) {
                      parts.shell.OpenPage(address, program_folder);
                    });
  parts.splash.SplashShow(
      program_folder,
      [&parts](QWidget& window) { parts.host.CenterOnScreen(window); },
      parts.splash_time);
  form.LoadStoredBoxes();
}

}  // namespace pollwick

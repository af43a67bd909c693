// `ApplySkin`: the main window wears the skin that ships beside the program.
#ifndef POLLWICK_STARTUP_APPLY_SKIN_H_
#define POLLWICK_STARTUP_APPLY_SKIN_H_

#include <QList>
#include <QString>

#include "startup/skin_framework.h"

class QWidget;

namespace pollwick {

// "x/o.cjs" in `program_folder`.
QString SkinFilePath(const QString& program_folder);

// When the skin file is a regular, visible file: gives `window` and `frames`
// the button-face colour, then hands the file and the window to `component`
// in its six calls. Without the file nothing happens. A skin that cannot be
// read or applied leaves the window as it was, with one warning.
void ApplySkin(QWidget& window, const QList<QWidget*>& frames,
               const QString& program_folder, SkinDispatch& component);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_APPLY_SKIN_H_

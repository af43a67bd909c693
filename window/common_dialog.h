// `CommonDialog1`: the open-file dialog of the picture picker, driven by the
// three properties set before each use and the one read after it.
#ifndef POLLWICK_WINDOW_COMMON_DIALOG_H_
#define POLLWICK_WINDOW_COMMON_DIALOG_H_

#include <QString>

#include "window/dialogs.h"

namespace pollwick {

struct CommonDialog {
  QString FileName;
  QString DialogTitle;
  QString Filter;  // "Description|*.a;*.b", pairs joined by "|"

  // Shows the open-file dialog. The chosen file's full path goes into
  // `FileName`; a cancel leaves `FileName` as it was. Throws StepFailure for
  // a filter that is not made of description and pattern pairs.
  void ShowOpen(Dialogs& dialogs, QWidget* owner);
};

// "Description|*.a;*.b" as Qt's "Description (*.a *.b)"; pairs joined by
// ";;". Throws StepFailure when a description has no pattern list.
QString QtFileFilter(const QString& filter);

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_COMMON_DIALOG_H_

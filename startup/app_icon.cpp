#include "startup/app_icon.h"

// Resources in a static library are not linked in unless named; this must
// stand outside any namespace.
static void LinkIconResources() { Q_INIT_RESOURCE(pollwick); }

namespace pollwick {

QIcon ApplicationIcon() {
  LinkIconResources();
  QIcon icon;
  for (const int size : kIconSizes) {
    icon.addFile(QStringLiteral(":/icons/pollwick-%1.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

}  // namespace pollwick

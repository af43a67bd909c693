// The application icon, compiled into the program.
#ifndef POLLWICK_STARTUP_APP_ICON_H_
#define POLLWICK_STARTUP_APP_ICON_H_

#include <QIcon>

namespace pollwick {

inline constexpr int kIconSizes[] = {32, 48, 128, 256};

// One drawing at each of kIconSizes.
QIcon ApplicationIcon();

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_APP_ICON_H_

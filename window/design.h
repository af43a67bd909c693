// The measures and fonts the windows were designed in. Positions and sizes
// are given in twips, 15 to the device-independent pixel, so that the layout
// reads as it was drawn.
#ifndef POLLWICK_WINDOW_DESIGN_H_
#define POLLWICK_WINDOW_DESIGN_H_

#include <QFont>
#include <QRect>
#include <QString>

namespace pollwick {

inline constexpr char kAppTitle[] = "Pollwick";

inline constexpr int kTwipsPerPixel = 15;

inline int Pixels(int twips) {
  return qRound(static_cast<double>(twips) / kTwipsPerPixel);
}

inline QRect Twips(int left, int top, int width, int height) {
  return QRect(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
}

// Arial 9 pt bold: the windows, their frames, boxes and check box.
inline QFont DesignedFont() {
  return QFont(QStringLiteral("Arial"), 9, QFont::Bold);
}

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_DESIGN_H_

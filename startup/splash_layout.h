// Where the splash window's parts go, in twips, for a picture of a given
// size: the picture at the top left, a strip below it for the check box, and
// a one-pixel frame around the whole.
#ifndef POLLWICK_STARTUP_SPLASH_LAYOUT_H_
#define POLLWICK_STARTUP_SPLASH_LAYOUT_H_

#include <QLine>
#include <QRect>
#include <QSize>
#include <array>

namespace pollwick {

inline constexpr int kTwipsPerDip = 15;  // at 96 dots per inch

// Device-independent pixels from twips, to the nearest one.
int DipsFromTwips(int twips);

// Check1 as designed.
inline constexpr QRect kCheck1Design{120, 1200, 4215, 375};

struct SplashLayout {
  QSize image;   // Image1: the picture, with the strip below it
  QSize window;  // the client area, which is the whole borderless window
  QRect check;   // Check1
  std::array<QLine, 4> lines;  // Line1 to Line4: left, top, right, bottom
};

SplashLayout LayOutSplash(QSize picture_twips);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_SPLASH_LAYOUT_H_

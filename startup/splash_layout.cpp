#include "startup/splash_layout.h"

#include <QtGlobal>

namespace pollwick {
namespace {

constexpr int kStrip = 300;        // below the picture, for the check box
constexpr int kCheckGap = 20;      // between the check box and the bottom
constexpr int kLineInset = 10;     // the right and bottom lines inside the edge
constexpr int kLineReach = 10000;  // past any edge; the window clips the lines

}  // namespace

int DipsFromTwips(int twips) {
  return qRound(static_cast<double>(twips) / kTwipsPerDip);
}

SplashLayout LayOutSplash(QSize picture_twips) {
  SplashLayout layout;
  layout.image = QSize(picture_twips.width(), picture_twips.height() + kStrip);
  layout.window = layout.image;
  const int width = layout.image.width();
  const int height = layout.image.height();
  layout.check = kCheck1Design;
  layout.check.moveTop(height - kCheck1Design.height() - kCheckGap);
  layout.lines = {
      QLine(0, 0, 0, kLineReach), QLine(0, 0, kLineReach, 0),
      QLine(width - kLineInset, 0, width - kLineInset, kLineReach),
      QLine(0, height - kLineInset, kLineReach, height - kLineInset)};
  return layout;
}

}  // namespace pollwick

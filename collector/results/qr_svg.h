// A QR code of a text: its modules as libqrencode lays them out, and the
// same modules drawn as SVG for the results pages. The Answers window
// paints the same modules, so a code reads alike wherever it is shown.
#ifndef POLLWICK_COLLECTOR_RESULTS_QR_SVG_H_
#define POLLWICK_COLLECTOR_RESULTS_QR_SVG_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

// The light modules that readers need around a code, on each side.
inline constexpr int kQrQuietZone = 4;

// A code's modules, row by row, without the quiet zone.
struct QrModules {
  int width = 0;  // modules across, and down
  std::vector<bool> dark;

  bool Dark(int x, int y) const {
    return dark[static_cast<std::size_t>(y) * width + x];
  }
};

// `text`'s bytes with error correction level M; nothing when they are too
// many for any QR code.
std::optional<QrModules> EncodeQr(std::string_view text);

// `code` as an inline <svg> of class "qr", black on white with its quiet
// zone, one unit a module, filling the width its box gives it. It is an
// image whose accessible name is `label` (escaped here).
std::string QrSvg(const QrModules& code, std::string_view label);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_QR_SVG_H_

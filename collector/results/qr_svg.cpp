#include "collector/results/qr_svg.h"

#include <qrencode.h>

#include <memory>

#include "collector/results/web_text.h"

namespace pollwick {

std::optional<QrModules> EncodeQr(std::string_view text) {
  // Bytes as they are: a NUL or any UTF-8 goes into the code unchanged.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return std::nullopt;
  QrModules modules;
  modules.width = code->width;
  modules.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  for (std::size_t at = 0; at < modules.dark.size(); ++at) {
    // The low bit of each byte tells a dark module.
    modules.dark[at] = (code->data[at] & 1) != 0;
  }
  return modules;
}

std::string QrSvg(const QrModules& code, std::string_view label) {
  const std::string size = std::to_string(code.width + 2 * kQrQuietZone);
  std::string out =
      "<svg class=\"qr\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
      size + " " + size + "\" role=\"img\" aria-label=\"";
  AppendHtml(out, label);
  out += "\" shape-rendering=\"crispEdges\"><rect width=\"" + size +
         "\" height=\"" + size +
         "\" fill=\"#fff\"></rect><path fill=\"#000\" d=\"";
  // Each run of dark modules in a row is one rectangle.
  for (int y = 0; y < code.width; ++y) {
    for (int x = 0; x < code.width;) {
      if (!code.Dark(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < code.width && code.Dark(x, y)) ++x;
      out += "M" + std::to_string(start + kQrQuietZone) + " " +
             std::to_string(y + kQrQuietZone) + "h" +
             std::to_string(x - start) + "v1h-" + std::to_string(x - start) +
             "z";
    }
  }
  out += "\"></path></svg>";
  return out;
}

}  // namespace pollwick

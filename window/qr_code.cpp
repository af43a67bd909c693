/*
 * Encodes the text's UTF-8 bytes as QR modules, then paints each dark module as a black square of
 * one whole-pixel size on white, shifted by the quiet zone.
 */
#include "window/qr_code.h"

#include <QPainter>
#include <algorithm>

#include "collector/results/qr_svg.h"

namespace pollwick {

QImage QrCodeImage(const QString& text, int most_pixels) {
  const QByteArray bytes = text.toUtf8();
  const std::optional<QrModules> code =
      EncodeQr(std::string_view(bytes.constData(), bytes.size()));
  if (!code) return {};
  const int modules = code->width + 2 * kQrQuietZone;
  // A 21-module code with a four-module quiet zone gives 29 modules; with most_pixels 300, scale
  // is 10 and the image 290 pixels across.
  const int scale = std::max(1, most_pixels / modules);
  QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      if (code->Dark(x, y)) {
        painter.fillRect((x + kQrQuietZone) * scale, (y + kQrQuietZone) * scale,
                         scale, scale, Qt::black);
      }
    }
  }
  return image;
}

}  // namespace pollwick

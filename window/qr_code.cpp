#include "window/qr_code.h"

#include <qrencode.h>

#include <QPainter>
#include <algorithm>
#include <memory>

namespace pollwick {

QImage QrCodeImage(const QString& text, int most_pixels) {
  constexpr int kQuietZone = 4;
  const QByteArray bytes = text.toUtf8();
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return {};
  const int modules = code->width + 2 * kQuietZone;
  const int scale = std::max(1, most_pixels / modules);
  QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The low bit of each byte tells a dark module.
      if (code->data[y * code->width + x] & 1) {
        painter.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale,
                         scale, scale, Qt::black);
      }
    }
  }
  return image;
}

}  // namespace pollwick

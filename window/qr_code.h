// The QR code of a text, drawn for the screen.
#ifndef POLLWICK_WINDOW_QR_CODE_H_
#define POLLWICK_WINDOW_QR_CODE_H_

#include <QImage>
#include <QString>

namespace pollwick {

// `text` (UTF-8) as a black-on-white QR code with error correction level M,
// with the quiet zone of four modules that readers need around it. Each
// module is the same whole number of pixels square, as many as fit in
// `most_pixels` across (at least one). A null image when the text is too
// long for any QR code.
QImage QrCodeImage(const QString& text, int most_pixels);

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_QR_CODE_H_

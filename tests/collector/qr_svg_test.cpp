// The QR code drawn as SVG: each dark module of libqrencode's code at
// level M, and no other, at its place inside the quiet zone.
#include "collector/results/qr_svg.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace pollwick {
namespace {

using Modules = std::set<std::pair<int, int>>;

// The dark modules libqrencode gives `text` at level M, moved by the quiet
// zone; the code's width with it, or 0 when it has no code.
std::pair<int, Modules> Expected(const std::string& text) {
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return {0, {}};
  Modules dark;
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      if (code->data[y * code->width + x] & 1) dark.insert({x + 4, y + 4});
    }
  }
  return {code->width + 8, dark};
}

// The modules the SVG paints: each "Mx yhNv1h-Nz" fills N of row y.
Modules Painted(const std::string& svg) {
  Modules dark;
  const std::regex run("M([0-9]+) ([0-9]+)h([0-9]+)v1h-([0-9]+)z");
  for (std::sregex_iterator at(svg.begin(), svg.end(), run), end; at != end;
       ++at) {
    const int x = std::stoi((*at)[1]), y = std::stoi((*at)[2]);
    EXPECT_EQ((*at)[3], (*at)[4]) << "a run that does not close";
    for (int n = 0; n < std::stoi((*at)[3]); ++n) {
      EXPECT_TRUE(dark.insert({x + n, y}).second) << "painted twice";
    }
  }
  return dark;
}

TEST(QrSvgTest, PaintsEachDarkModuleOfTheCodeInsideTheQuietZone) {
  const std::string kTexts[] = {
      "http://192.0.2.7:8080/My%20Product%20Survey.htm",
      "a",
      "https://example.org/Umfrage-\xc3\xa4\xc3\xb6\xc3\xbc.htm",
      std::string("a\0b", 3),
      std::string(2331, 'x'),  // the most bytes at level M
      std::string(2332, 'x'),  // one too many: no code
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto [size, dark] = Expected(text);
    const std::optional<QrModules> code = EncodeQr(text);
    ASSERT_EQ(code.has_value(), size > 0);
    if (!code) continue;
    const std::string svg = QrSvg(*code, "QR code of " + text);
    const std::string box =
        std::to_string(size) + " " + std::to_string(size) + "\"";
    EXPECT_NE(svg.find("viewBox=\"0 0 " + box), std::string::npos);
    EXPECT_NE(
        svg.find("<rect width=\"" + std::to_string(size) + "\" height=\"" +
                 std::to_string(size) + "\" fill=\"#fff\">"),
        std::string::npos);
    EXPECT_EQ(Painted(svg), dark);
  }
}

// The label is the image's accessible name, escaped like any text.
TEST(QrSvgTest, NamesTheImageByItsLabel) {
  const std::string svg = QrSvg(*EncodeQr("x"), "QR code of \"<a&b>\"");
  EXPECT_NE(svg.find("role=\"img\" aria-label=\"QR code of "
                     "&quot;&lt;a&amp;b&gt;&quot;\""),
            std::string::npos)
      << svg;
}

}  // namespace
}  // namespace pollwick

// The QR code drawn as SVG: libqrencode's code at level M, each dark
// module in its place inside a quiet zone of four, and no other.
#include "collector/results/qr_svg.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <regex>
#include <set>
#include <string>
#include <utility>

namespace pollwick {
namespace {

TEST(QrSvgTest, PaintsLibqrencodesModulesAtLevelMInsideTheQuietZone) {
  for (const std::string& text :
       {std::string("http://192.0.2.7:8080/A%20B.htm"),
        std::string(2331, 'x'),     // the most at M
        std::string(2332, 'x')}) {  // no code
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    ASSERT_EQ(EncodeQr(text).has_value(), code != nullptr);
    if (!code) continue;
    std::set<std::pair<int, int>> expected, painted;
    for (int at = 0; at < code->width * code->width; ++at) {
      if (code->data[at] & 1) {
        expected.insert({at % code->width + 4, at / code->width + 4});
      }
    }
    const std::string svg = QrSvg(*EncodeQr(text), "QR");
    const std::string size = std::to_string(code->width + 8);
    QRcode_free(code);
    EXPECT_NE(svg.find("viewBox=\"0 0 " + size + " " + size + "\""),
              std::string::npos);
    const std::regex run("M([0-9]+) ([0-9]+)h([0-9]+)v1h-\\3z");
    for (std::sregex_iterator at(svg.begin(), svg.end(), run), end; at != end;
         ++at) {
      for (int n = 0; n < std::stoi((*at)[3]); ++n) {
        painted.insert({std::stoi((*at)[1]) + n, std::stoi((*at)[2])});
      }
    }
    EXPECT_EQ(painted, expected);
  }
}

}  // namespace
}  // namespace pollwick

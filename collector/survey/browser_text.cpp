#include "collector/survey/browser_text.h"

#include <cstdint>

#include "generator/text_encoding.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// windows-1252 0x80..0x9F. The five bytes it leaves undefined stay the C1
// controls of the same number, as browsers read them.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of a decimal reference "&#N;" at `pos` and its value, or 0.
std::size_t ReadReference(std::string_view text, std::size_t pos,
                          char32_t& code) {
  if (text.substr(pos, 2) != "&#") return 0;
  // Up to eight digits, as browsers write them.
  const std::size_t at = text.find(';', pos + 2);
  if (at == std::string_view::npos || at - pos - 2 > 8) return 0;
  const auto value = ParseNumber<std::uint32_t>(
      text.substr(pos + 2, at - pos - 2), 1, 0x10FFFF);
  if (!value || (*value >= 0xD800 && *value <= 0xDFFF)) return 0;
  code = *value;
  return at + 1 - pos;
}

}  // namespace

std::string BrowserTextToUtf8(std::string_view bytes, bool attribute) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[pos]);
    if (byte == '&') {
      char32_t code;
      if (const std::size_t length = ReadReference(bytes, pos, code)) {
        AppendUtf8(out, code);
        pos += length;
        continue;
      }
      if (attribute && bytes.substr(pos, 6) == "&quot;") {
        out += '"';
        pos += 6;
        continue;
      }
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte < 0xA0) {
      AppendUtf8(out, kHighControls[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
    ++pos;
  }
  return out;
}

}  // namespace pollwick

/*
 * Formats failure texts. One form is a multi-line report naming a location and line number, with a
 * request to contact support. The other is the single lines for standard error, in which control
 * bytes are shown as escapes.
 */
#include "generator/error_report.h"

#include <ostream>

namespace pollwick {

std::string ErrorReportText(std::string_view description,
                            std::string_view location, int line) {
  std::string text;
  text += description;
  text += "\r\n";
  text += location;
  text += "at line ";
  text += std::to_string(line);
  text += "\r\r";
  text += "Please email screenshot of this message to ";
  text += kSupportAddress;
  return text;
}

void PrintReport(std::ostream& out, std::string_view text) {
  out << "pollwick: " << OneLine(text) << '\n';
}

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII and every byte from 0x80 up pass through, so UTF-8 text is kept whole.
    if (byte >= 0x20 && byte != 0x7F) {
      line += c;
      continue;
    }
    switch (c) {
      case '\0':
        line += "\\0";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        // For example, 0x1B becomes "\x1b" and DEL (0x7F) becomes "\x7f".
        constexpr char kHex[] = "0123456789abcdef";
        line += "\\x";
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
    }
  }
  return line;
}

}  // namespace pollwick

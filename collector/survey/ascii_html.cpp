/*
 * Writes UTF-8 text as ASCII HTML. The five markup characters become entity references and other
 * ASCII passes through. Each non-ASCII character is decoded and written as "&#N;", with a
 * surrogate written as kReplacementCharacter.
 */
#include "collector/survey/ascii_html.h"

#include "generator/text_encoding.h"

namespace pollwick {

void AppendAsciiHtml(std::string& out, std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char c = utf8[pos];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x80) {
          out += c;
        } else {
          const DecodedChar decoded = DecodeUtf8(utf8, pos);
          const bool surrogate =
              decoded.code >= 0xD800 && decoded.code <= 0xDFFF;
          out += "&#";
          out +=
              std::to_string(surrogate ? kReplacementCharacter : decoded.code);
          out += ';';
          // Moves past the whole decoded sequence, for example two bytes for é ("&#233;"), so the
          // continue skips the one-byte step below.
          pos += decoded.length;
          continue;
        }
    }
    ++pos;
  }
}

}  // namespace pollwick

/*
 * Escapes text for HTML. Reference names the entity for each of the five markup characters.
 * AppendHtml applies it byte by byte and leaves every other byte as it is. AppendAsciiHtml also
 * writes each non-ASCII character as a decimal reference.
 */
#include "collector/survey/html_text.h"

#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// The reference that stands for `c`, or nothing when it stands for itself.
std::string_view Reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

}  // namespace

void AppendHtml(std::string& out, std::string_view text) {
  for (const char c : text) {
    const std::string_view reference = Reference(c);
    if (reference.empty()) {
      out += c;
    } else {
      out += reference;
    }
  }
}

void AppendAsciiHtml(std::string& out, std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char c = utf8[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      const std::string_view reference = Reference(c);
      if (reference.empty()) {
        out += c;
      } else {
        out += reference;
      }
      ++pos;
      continue;
    }
    // A multi-byte sequence is decoded whole and pos moves by its length: é (two bytes) becomes
    // "&#233;", and a surrogate becomes kReplacementCharacter.
    const DecodedChar decoded = DecodeUtf8(utf8, pos);
    const bool surrogate = decoded.code >= 0xD800 && decoded.code <= 0xDFFF;
    out += "&#";
    out += std::to_string(surrogate ? kReplacementCharacter : decoded.code);
    out += ';';
    pos += decoded.length;
  }
}

}  // namespace pollwick

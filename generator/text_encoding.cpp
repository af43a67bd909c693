#include "generator/text_encoding.h"

#include <charconv>

namespace pollwick {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

void AppendReference(std::string& out, char32_t code) {
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits,
                           static_cast<unsigned long>(code))
                 .ptr;
  out += "&#";
  out.append(digits, end);
  out += ';';
}

// Appends the non-ASCII character at `pos` and returns its length in bytes.
std::size_t AppendWideChar(std::string& out, std::string_view text,
                           std::size_t pos) {
  const DecodedChar c = DecodeUtf8(text, pos);
  if (IsSurrogate(c.code)) {
    AppendReference(out, kReplacementCharacter);
  } else if (c.code <= 0xFF) {
    out += static_cast<char>(c.code);
  } else {
    AppendReference(out, c.code);
  }
  return c.length;
}

// Copies runs of plain ASCII in one go; everything else goes one character at
// a time. `kEscapeQuote` selects the attribute form.
template <bool kEscapeQuote>
void AppendEncoded(std::string& out, std::string_view text) {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t run = pos;
    while (run < size && static_cast<unsigned char>(text[run]) < 0x80 &&
           (!kEscapeQuote || text[run] != '"')) {
      ++run;
    }
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == size) break;
    if (text[pos] == '"') {
      out += "&quot;";
      ++pos;
    } else {
      pos += AppendWideChar(out, text, pos);
    }
  }
}

}  // namespace

DecodedChar DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[pos + i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t length;
  char32_t code;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacementCharacter, 1};
  }
  if (text.size() - pos < length) return {kReplacementCharacter, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return {kReplacementCharacter, 1};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF) return {kReplacementCharacter, 1};
  return {code, length};
}

std::size_t CharOffset(std::string_view text, std::size_t count,
                       std::size_t* counted) {
  std::size_t pos = 0;
  std::size_t n = 0;
  for (; n < count && pos < text.size(); ++n) {
    pos += static_cast<unsigned char>(text[pos]) < 0x80
               ? 1
               : DecodeUtf8(text, pos).length;
  }
  if (counted) *counted = n;
  return pos;
}

void AppendLatin1(std::string& out, std::string_view text) {
  AppendEncoded<false>(out, text);
}

void AppendLatin1Attribute(std::string& out, std::string_view text) {
  AppendEncoded<true>(out, text);
}

}  // namespace pollwick

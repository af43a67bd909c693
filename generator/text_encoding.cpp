/*
 * Walks, checks and re-encodes UTF-8. DecodeUtf8 is the decoder behind CharLength, CharOffset,
 * ToValidUtf8 and the Latin-1 writer; it answers a malformed byte with U+FFFD and length 1, so
 * callers always advance. The inline EncodeLatin1 copies ASCII in eight-byte words and hands over
 * to EncodeLatin1From at the first word that needs care, which then decodes character by
 * character.
 */
#include "generator/text_encoding.h"

#include <cstdint>
#include <cstring>

namespace pollwick {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// "&#N;": pages of other scripts are mostly these, one a character.
char* PutReference(char* out, char32_t code) {
  // Counts the decimal digits first so they can be written backwards from the end; U+10FFFF is
  // 1114111, seven digits. Example: 945 has 3 digits and becomes "&#945;", six bytes.
  const int digits = code < 1000      ? (code < 100 ? (code < 10 ? 1 : 2) : 3)
                     : code < 10000   ? 4
                     : code < 100000  ? 5
                     : code < 1000000 ? 6
                                      : 7;
  out[0] = '&';
  out[1] = '#';
  char* const end = out + 2 + digits;
  for (char* at = end; at > out + 2; code /= 10) {
    *--at = static_cast<char>('0' + code % 10);
  }
  *end = ';';
  return end + 1;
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
  // A character cut off by the end of the text yields only its lead byte as U+FFFD, so the bytes
  // after it are examined afresh.
  if (text.size() - pos < length) return {kReplacementCharacter, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return {kReplacementCharacter, 1};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, such as E0 80 80, which gives 0, below 0x800. It
  // also rejects F4 90 80 80, which gives 0x110000, past U+10FFFF.
  if (code < minimum || code > 0x10FFFF) return {kReplacementCharacter, 1};
  return {code, length};
}

void AppendUtf8(std::string& out, char32_t code) {
  char bytes[kMaxUtf8Length];
  out.append(bytes, EncodeUtf8(bytes, code));
}

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      out += bytes[pos++];
      continue;
    }
    const DecodedChar c = DecodeUtf8(bytes, pos);
    // A bad byte has length 1 and becomes one U+FFFD; a surrogate has taken three bytes and
    // becomes one U+FFFD for all three.
    if (c.code == kReplacementCharacter || IsSurrogate(c.code)) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      out.append(bytes.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::size_t CharCount(std::string_view text) {
  std::size_t counted = 0;
  CharOffset(text, text.size(), &counted);
  return counted;
}

// Example: "aé" is 61 C3 A9. With limit 2, byte 2 (A9) is a continuation, so the cut moves back to
// 1 and "a" is returned. The walk back stops after three bytes, the most a four-byte character has
// after its lead.
std::string_view WholeCharsPrefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const auto continues = [&](std::size_t i) {
    return IsContinuation(static_cast<unsigned char>(text[i]));
  };
  // Step back to the first byte of the character that straddles the cut.
  std::size_t end = limit;
  while (end > 0 && limit - end < 3 && continues(end)) --end;
  // Stray continuation bytes are characters of their own and may be cut.
  if (end == 0 || continues(end)) return text.substr(0, limit);
  return text.substr(0, end);
}

namespace text_encoding_internal {

char* EncodeLatin1From(char* out, std::string_view text, std::size_t from,
                       bool attribute) {
  const char* in = text.data() + from;
  const char* const end = text.data() + text.size();
  while (in < end) {
    const unsigned char c = static_cast<unsigned char>(*in);
    if (c < 0x80) {
      // Between the characters that need care, ASCII goes on eight bytes at
      // a time.
      if (end - in >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, in, 8);
        if (!NeedsCare(bytes, attribute)) {
          std::memcpy(out, &bytes, 8);
          in += 8, out += 8;
          continue;
        }
      }
      if (attribute && c == '"') {
        out = Put(out, "&quot;");
      } else {
        *out++ = static_cast<char>(c);
      }
      ++in;
      continue;
    }
    // Two bytes: Latin-1 letters (C2 or C3 and a continuation) as their
    // byte, Greek, Cyrillic and the rest of Europe as references.
    if (c >= 0xC2 && c <= 0xDF && end - in >= 2 &&
        IsContinuation(static_cast<unsigned char>(in[1]))) {
      // Leads C2 and C3 give codes 0x80 to 0xFF, which are written as their single Latin-1 byte,
      // so C3 A9 becomes 0xE9. Higher leads give a reference, so CE B1 (0x3B1) becomes "&#945;".
      const char32_t code = ((c & 0x1F) << 6) | (in[1] & 0x3F);
      if (code <= 0xFF) {
        *out++ = static_cast<char>(code);
      } else {
        out = PutReference(out, code);
      }
      in += 2;
      continue;
    }
    // Three bytes: the scripts of most other languages, as references.
    if ((c & 0xF0) == 0xE0 && end - in >= 3 &&
        IsContinuation(static_cast<unsigned char>(in[1])) &&
        IsContinuation(static_cast<unsigned char>(in[2]))) {
      const char32_t code =
          ((c & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F);
      if (code >= 0x800 && !IsSurrogate(code)) {
        out = PutReference(out, code);
        in += 3;
        continue;
      }
    }
    // Four-byte characters and every malformed sequence end up here. A failure consumes one byte,
    // so each stray byte costs one "&#65533;".
    const DecodedChar decoded = DecodeUtf8(std::string_view(in, end - in), 0);
    out = PutReference(
        out, IsSurrogate(decoded.code) ? kReplacementCharacter : decoded.code);
    in += decoded.length;
  }
  return out;
}

}  // namespace text_encoding_internal

void AppendLatin1(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  // Grows to the worst case so the writer never runs out of room, then shrinks to the end it
  // returns.
  out.resize(start + text.size() * kMaxEncodedPerByte);
  out.resize(EncodeLatin1(out.data() + start, text, false) - out.data());
}

void AppendLatin1Attribute(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size() * kMaxEncodedPerByte);
  out.resize(EncodeLatin1(out.data() + start, text, true) - out.data());
}

}  // namespace pollwick

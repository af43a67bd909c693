// UTF-8 text in, Latin-1 page bytes out.
//
// Texts inside the program are UTF-8. Positions in the markup count characters,
// so the reader needs to step over whole characters; the page writer needs each
// character as a Latin-1 byte or, where Latin-1 has none, as a numeric
// reference.
#ifndef POLLWICK_GENERATOR_TEXT_ENCODING_H_
#define POLLWICK_GENERATOR_TEXT_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pollwick {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The most bytes that encoding writes for one byte of text: a stray byte
// becomes "&#65533;".
inline constexpr std::size_t kMaxEncodedPerByte = 8;

struct DecodedChar {
  // The code point; kReplacementCharacter for bytes that are not UTF-8. A lone
  // surrogate (three bytes ED A0..BF xx) decodes to itself so that it counts as
  // one character; it is not valid Unicode and is written as the replacement.
  char32_t code;
  std::size_t length;  // bytes taken, at least 1
};

// Decodes the character that starts at byte `pos` of `text` (pos < size).
DecodedChar DecodeUtf8(std::string_view text, std::size_t pos);

// The most bytes EncodeUtf8 writes.
inline constexpr std::size_t kMaxUtf8Length = 4;

// Writes the UTF-8 form of one code point (at most U+10FFFF) at `out`, which
// has room for kMaxUtf8Length bytes, and returns the end of what it wrote.
// Inline: the settings file writes it per character.
inline char* EncodeUtf8(char* out, char32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
    return out;
  }
  if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  *out++ = static_cast<char>(0x80 | (code & 0x3F));
  return out;
}

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t code);

// `bytes` as valid UTF-8: each byte that does not start a well-formed
// character, and each surrogate, becomes U+FFFD; the rest is kept as is.
// For text from outside that must go where only valid UTF-8 may.
std::string ToValidUtf8(std::string_view bytes);

// The length in bytes of the character at byte `pos` (pos < size); ASCII,
// nearly all of the markup, without a call.
inline std::size_t CharLength(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]) < 0x80
             ? 1
             : DecodeUtf8(text, pos).length;
}

// The byte offset just after the first `count` characters of `text`, or
// text.size() when it has fewer. `*counted`, when given, receives how many
// characters were stepped over.
inline std::size_t CharOffset(std::string_view text, std::size_t count,
                              std::size_t* counted = nullptr) {
  std::size_t pos = 0;
  std::size_t n = 0;
  for (; n < count && pos < text.size(); ++n) pos += CharLength(text, pos);
  if (counted) *counted = n;
  return pos;
}

// How many characters `text` holds, as CharOffset steps over them: each
// byte that does not start a well-formed character is one.
std::size_t CharCount(std::string_view text);

// The largest prefix of `text` of at most `limit` bytes that does not cut a
// character in two (never empty while limit >= 4 and text is not).
std::string_view WholeCharsPrefix(std::string_view text, std::size_t limit);

namespace text_encoding_internal {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

// True when one of the eight bytes is non-ASCII or, for attributes, a quote.
inline bool NeedsCare(std::uint64_t bytes, bool attribute) {
  std::uint64_t care = bytes;
  if (attribute) {
    const std::uint64_t quotes = bytes ^ (kOnes * '"');
    care |= (quotes - kOnes) & ~quotes;  // high bit set where a byte was '"'
  }
  return (care & kHighBits) != 0;
}

// EncodeLatin1 from byte `from` of `text` on, one character at a time where
// they need care.
char* EncodeLatin1From(char* out, std::string_view text, std::size_t from,
                       bool attribute);

}  // namespace text_encoding_internal

// Writes `text` as Latin-1 to `out`, which has room for kMaxEncodedPerByte
// bytes per byte of text, and returns the end of what it wrote. A character
// above U+00FF becomes "&#N;", text that is not valid Unicode "&#65533;".
// With `attribute`, a quotation mark becomes "&quot;". Nothing else changes.
//
// Nearly all of a page's text is ASCII, which is copied eight bytes at a
// time here, without a call.
inline char* EncodeLatin1(char* out, std::string_view text, bool attribute) {
  using text_encoding_internal::NeedsCare;
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::uint64_t bytes = 0;
  if (size < 8) {
    // Numbers, tags, short labels: gathered into one word and, when none of
    // them needs care, stored at once into the eight bytes of room or more.
    switch (size) {
      case 0:
        return out;
      case 1:
        std::memcpy(&bytes, begin, 1);
        break;
      case 2:
        std::memcpy(&bytes, begin, 2);
        break;
      case 3:
        std::memcpy(&bytes, begin, 3);
        break;
      case 4:
        std::memcpy(&bytes, begin, 4);
        break;
      case 5:
        std::memcpy(&bytes, begin, 5);
        break;
      case 6:
        std::memcpy(&bytes, begin, 6);
        break;
      default:
        std::memcpy(&bytes, begin, 7);
        break;
    }
    if (NeedsCare(bytes, attribute)) {
      return text_encoding_internal::EncodeLatin1From(out, text, 0, attribute);
    }
    std::memcpy(out, &bytes, 8);
    return out + size;
  }
  std::size_t at = 0;
  for (; size - at >= 8; at += 8, out += 8) {
    std::memcpy(&bytes, begin + at, 8);
    if (NeedsCare(bytes, attribute)) {
      return text_encoding_internal::EncodeLatin1From(out, text, at, attribute);
    }
    std::memcpy(out, &bytes, 8);
  }
  if (at == size) return out;
  // The last eight overlap those copied; when they need no care, copying
  // them again ends the text.
  std::memcpy(&bytes, begin + size - 8, 8);
  if (NeedsCare(bytes, attribute)) {
    return text_encoding_internal::EncodeLatin1From(out, text, at, attribute);
  }
  std::memcpy(out - (at - (size - 8)), &bytes, 8);
  return out + (size - at);
}

// EncodeLatin1 onto the end of a string.
void AppendLatin1(std::string& out, std::string_view text);
void AppendLatin1Attribute(std::string& out, std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_TEXT_ENCODING_H_

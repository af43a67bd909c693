// UTF-8 text in, Latin-1 page bytes out.
//
// Texts inside the program are UTF-8. Positions in the markup count characters,
// so the reader needs to step over whole characters; the page writer needs each
// character as a Latin-1 byte or, where Latin-1 has none, as a numeric
// reference.
#ifndef POLLWICK_GENERATOR_TEXT_ENCODING_H_
#define POLLWICK_GENERATOR_TEXT_ENCODING_H_

#include <cstddef>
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

// The largest prefix of `text` of at most `limit` bytes that does not cut a
// character in two (never empty while limit >= 4 and text is not).
std::string_view WholeCharsPrefix(std::string_view text, std::size_t limit);

// Writes `text` as Latin-1 to `out`, which has room for kMaxEncodedPerByte
// bytes per byte of text, and returns the end of what it wrote. A character
// above U+00FF becomes "&#N;", text that is not valid Unicode "&#65533;".
// With `attribute`, a quotation mark becomes "&quot;". Nothing else changes.
char* EncodeLatin1(char* out, std::string_view text, bool attribute);

// EncodeLatin1 onto the end of a string.
void AppendLatin1(std::string& out, std::string_view text);
void AppendLatin1Attribute(std::string& out, std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_TEXT_ENCODING_H_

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

struct DecodedChar {
  // The code point; kReplacementCharacter for bytes that are not UTF-8. A lone
  // surrogate (three bytes ED A0..BF xx) decodes to itself so that it counts as
  // one character; it is not valid Unicode and is written as the replacement.
  char32_t code;
  std::size_t length;  // bytes taken, at least 1
};

// Decodes the character that starts at byte `pos` of `text` (pos < size).
DecodedChar DecodeUtf8(std::string_view text, std::size_t pos);

// The byte offset just after the first `count` characters of `text`, or
// text.size() when it has fewer. `*counted`, when given, receives how many
// characters were stepped over.
std::size_t CharOffset(std::string_view text, std::size_t count,
                       std::size_t* counted = nullptr);

// Appends `text` as Latin-1: a character above U+00FF becomes "&#N;" and text
// that is not valid Unicode becomes "&#65533;". Nothing else changes.
void AppendLatin1(std::string& out, std::string_view text);

// As AppendLatin1, and a quotation mark becomes "&quot;": for attribute values.
void AppendLatin1Attribute(std::string& out, std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_TEXT_ENCODING_H_

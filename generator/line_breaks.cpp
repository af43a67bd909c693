/*
 * Turns bare LF breaks into CR LF, for a whole string or block by block with the last character
 * carried between calls.
 */
#include "generator/line_breaks.h"

#include <cstring>

namespace pollwick {

void AppendCrLf(std::string& out, std::string_view text, char& previous) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* from = begin;
  while (const void* found = std::memchr(from, '\n', end - from)) {
    const char* at = static_cast<const char*>(found);
    // An LF at a block's start looks at `previous`, so a pair split across blocks stays one: "a\r"
    // then "\nb" gives "a\r\nb".
    if ((at == begin ? previous : at[-1]) == '\r') {
      out.append(from, at + 1);
    } else {
      out.append(from, at);
      out.append("\r\n", 2);
    }
    from = at + 1;
  }
  out.append(from, end);
  if (!text.empty()) previous = text.back();
}

void ToCrLf(std::string& text) {
  std::string converted;
  converted.reserve(text.size());
  char previous = '\0';
  AppendCrLf(converted, text, previous);
  text.swap(converted);
}

}  // namespace pollwick

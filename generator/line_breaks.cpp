#include "generator/line_breaks.h"

#include <cstddef>

namespace pollwick {

void ToCrLf(std::string& text) {
  std::size_t bare = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
  }
  if (bare == 0) return;
  // Grow once and fill from the back, so a large text is never held twice.
  std::size_t from = text.size();
  text.resize(text.size() + bare);
  std::size_t to = text.size();
  while (from > 0) {
    const char c = text[--from];
    text[--to] = c;
    if (c == '\n' && (from == 0 || text[from - 1] != '\r')) text[--to] = '\r';
  }
}

}  // namespace pollwick

/*
 * Escapes text for HTML and CSV: Html wraps AppendHtml into a new string, and AppendCsvCell writes
 * one cell.
 */
#include "collector/results/web_text.h"

namespace pollwick {

std::string Html(std::string_view text) {
  std::string out;
  AppendHtml(out, text);
  return out;
}

void AppendCsvCell(std::string& out, std::string_view text) {
  const bool formula =
      !text.empty() &&
      std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  // E.g. "=1" becomes '=1, and "-1,5" becomes "'-1,5": the apostrophe goes inside the quotes.
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  if (formula) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quoted) out += '"';
}

}  // namespace pollwick

// Text as HTML: for every page serve writes, the owner's and the
// respondents'.
//
// A survey page keeps its declared ISO 8859-1, so what serve writes into it
// must be ASCII: every other character goes as "&#N;", which a browser
// shows as the character and posts back as the page's form would. The
// reply pages are UTF-8 and take the same text.
#ifndef POLLWICK_COLLECTOR_SURVEY_HTML_TEXT_H_
#define POLLWICK_COLLECTOR_SURVEY_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace pollwick {

// & < > " ' as references: safe between tags and inside quoted attributes.
void AppendHtml(std::string& out, std::string_view text);

// The same, and each character above U+007F as "&#N;", and bytes that are
// no UTF-8 (or a surrogate) as "&#65533;".
void AppendAsciiHtml(std::string& out, std::string_view utf8);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_HTML_TEXT_H_

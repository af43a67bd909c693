// Text as browsers send it to our pages and as our pages hold it, turned
// into UTF-8.
//
// Our pages declare ISO 8859-1, which browsers treat as windows-1252, and
// they send characters that code page lacks as decimal references "&#N;".
// The page writer uses the same references, and "&quot;" inside attributes.
#ifndef POLLWICK_COLLECTOR_SURVEY_BROWSER_TEXT_H_
#define POLLWICK_COLLECTOR_SURVEY_BROWSER_TEXT_H_

#include <string>
#include <string_view>

namespace pollwick {

// windows-1252 bytes to UTF-8, then every "&#N;" that names a Unicode scalar
// value (not 0, not a surrogate) to that character. A reference that names
// none stays as it was written. With `attribute`, "&quot;" becomes '"' too.
std::string BrowserTextToUtf8(std::string_view bytes, bool attribute = false);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_BROWSER_TEXT_H_

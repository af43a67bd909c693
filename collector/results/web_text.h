// Text made safe for the places results go: HTML and CSV (JSON is
// written by nlohmann-json).
#ifndef POLLWICK_COLLECTOR_RESULTS_WEB_TEXT_H_
#define POLLWICK_COLLECTOR_RESULTS_WEB_TEXT_H_

#include <string>
#include <string_view>

#include "collector/survey/html_text.h"

namespace pollwick {

// AppendHtml (html_text.h) into a string of its own.
std::string Html(std::string_view text);

// One CSV cell, RFC 4180: quoted when it holds a comma, a quote, CR or LF.
// A cell that a spreadsheet would take for a formula (it starts with = + -
// @, a tab or CR) gets a leading apostrophe first.
void AppendCsvCell(std::string& out, std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_WEB_TEXT_H_

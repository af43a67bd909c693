// The head every page for respondents shares, the rendered survey and the
// replies alike, with the one style sheet that gives them their look: one
// readable column on an opaque panel over the owner's picture, text of at
// least 16 CSS px, answers and links of at least 44x44 CSS px to tap, a
// focus ring that shows, colours of 4.5:1 contrast and more. No script.
// All of it is ASCII, so that it fits a page of any charset.
#ifndef POLLWICK_COLLECTOR_SURVEY_RESPONDENT_HEAD_H_
#define POLLWICK_COLLECTOR_SURVEY_RESPONDENT_HEAD_H_

#include <string>
#include <string_view>

namespace pollwick {

// The doctype, <html lang="LANGUAGE"> (RespondentLanguage), <head>, the
// charset (as the page's bytes are: "iso-8859-1" or "utf-8") and the
// viewport, each line ended by `line_end`.
void AppendRespondentHeadStart(std::string& out, std::string_view language,
                               std::string_view charset,
                               std::string_view line_end);

// The description (UTF-8 plain text, escaped here), the style sheet and
// </head>.
void AppendRespondentHeadEnd(std::string& out, std::string_view description,
                             std::string_view line_end);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_RESPONDENT_HEAD_H_

// The text of the "Application Error" report of a failed step.
#ifndef POLLWICK_GENERATOR_ERROR_REPORT_H_
#define POLLWICK_GENERATOR_ERROR_REPORT_H_

#include <iosfwd>
#include <string>
#include <string_view>

namespace pollwick {

inline constexpr std::string_view kErrorReportTitle = "Application Error";
inline constexpr std::string_view kSupportAddress = "support@pollwick.example";

// The description, CR LF, the location text (which ends in a blank),
// "at line " and the number, two CRs, and the request for a screenshot.
std::string ErrorReportText(std::string_view description,
                            std::string_view location, int line);

// `text` with each control character written the way C writes it ("\n",
// "\r", "\t", "\0", "\x1b"), so that a line printed with it stays one
// line and no typed text can pass for another report.
std::string OneLine(std::string_view text);

// Writes a line of the program's own on `out`: "pollwick: ", then `text`
// shown with OneLine, then a line break.
void PrintReport(std::ostream& out, std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_ERROR_REPORT_H_

// The "Share the survey" part of a page's results: the address respondents
// open, in a box that selects it whole at a tap, a Copy button, and its QR
// code for phones' cameras. Without JavaScript the button stays hidden and
// the address is copied by hand; the one script of the results pages is
// served from a path of ours, so that no inline script is needed.
#ifndef POLLWICK_COLLECTOR_RESULTS_SHARE_SECTION_H_
#define POLLWICK_COLLECTOR_RESULTS_SHARE_SECTION_H_

#include <string>
#include <string_view>

namespace pollwick {

// Where the results pages load their script from.
inline constexpr std::string_view kShareScriptPath = "/results/share.js";

// The script at kShareScriptPath: shows each Copy button and copies its
// address, through the clipboard where the browser offers it and by
// selecting and copying where it does not (plain HTTP to another machine).
std::string_view ShareScript();

// Appends the section for `address`; without an address (the request
// named no host, and no --public-url was given) it says so.
void AppendShareSection(std::string& out, std::string_view address);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_SHARE_SECTION_H_

// The "Settings" section of a page's results: a form that posts every
// setting but the secret to the page's settings address, with the form
// token of the session (access_token.h), and what the notify outbox says.
#ifndef POLLWICK_COLLECTOR_RESULTS_SETTINGS_SECTION_H_
#define POLLWICK_COLLECTOR_RESULTS_SETTINGS_SECTION_H_

#include <string>
#include <string_view>

#include "collector/survey/page_settings.h"

namespace pollwick {

// Appends the section for `settings`, whose form posts to `action` (an
// address, escaped here) with `form_token`; `zone` names the time zone
// closes_at is read in.
void AppendSettingsSection(std::string& out, const PageSettings& settings,
                           const NotifyState& notify, std::string_view action,
                           std::string_view form_token, std::string_view zone);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_SETTINGS_SECTION_H_

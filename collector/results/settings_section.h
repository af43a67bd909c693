// The "Settings" section of a page's results: a form that posts every
// setting but the secret to the page's settings address, with the form
// token of the session (access_token.h), and what the notify outbox says.
#ifndef POLLWICK_COLLECTOR_RESULTS_SETTINGS_SECTION_H_
#define POLLWICK_COLLECTOR_RESULTS_SETTINGS_SECTION_H_

#include <string>
#include <string_view>

#include "collector/survey/page_settings.h"

namespace pollwick {

// What the section shows, and where its form posts.
struct SettingsForm {
  PageSettings settings;
  NotifyState notify;
  std::string action;      // the page's settings address
  std::string form_token;  // of the session that reads the page
  // Why the page is closed though switched open, if it is (PageGate).
  std::string closing_rule;
};

// Appends the section; closes_at is read in the results' time zone.
void AppendSettingsSection(std::string& out, const SettingsForm& form);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_SETTINGS_SECTION_H_

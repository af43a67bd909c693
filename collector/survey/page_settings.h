// A survey's settings: whether its page takes answers, when it stops, how
// often one browser may answer, what the reply says, and where each stored
// response is announced. They live in the store, so that every process
// sharing a database serves a page alike; the results change them as JSON.
#ifndef POLLWICK_COLLECTOR_SURVEY_PAGE_SETTINGS_H_
#define POLLWICK_COLLECTOR_SURVEY_PAGE_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collector/survey/form_body.h"

namespace pollwick {

struct PageSettings {
  bool open = true;
  // "YYYY-MM-DDTHH:MM", in the results' time zone; from then on the page
  // is closed.
  std::optional<std::string> closes_at;
  // Closed once it holds this many responses (at least 1).
  std::optional<std::int64_t> closes_after;
  // A stored post's reply sets a cookie; a post that carries it is refused.
  bool one_per_browser = false;
  // Plain text on the reply to a stored post; empty: the standard words.
  std::string thank_you;
  // Where each stored response is posted (http or https).
  std::optional<std::string> notify_url;
  // Signs what is posted to notify_url; set once, never by a change.
  std::string notify_secret;

  // What respondents get. The language of the words serve adds to the
  // page and its replies (kLanguages); the owner's own texts stay as
  // typed.
  std::string language = "en";
  // The file's bytes as written rather than the page rendered for today's
  // browsers.
  bool as_written = false;
  // A post from a page load that was stored already, with other answers,
  // replaces them (a new revision); off, it is refused.
  bool allow_changes = true;
  // A device at a shop's door: every visit is a new person, so nothing of
  // the last one is kept in the browser or offered back.
  bool kiosk = false;
  // How long after FINISHED the reply offers "Change your answers".
  std::int64_t change_minutes = 30;
  // Question numbers a post must answer to be stored, each once.
  std::vector<std::string> required;

  bool operator==(const PageSettings&) const = default;
};

// The longest thank-you text taken, in bytes.
inline constexpr std::size_t kMaxThankYou = 4000;
// The longest notify address taken, in bytes.
inline constexpr std::size_t kMaxNotifyUrl = 2000;
// The languages of the words serve adds, as `language` names them.
inline constexpr std::string_view kLanguages[] = {"en", "de", "fr", "es"};
// change_minutes is at most a day: a browser's cookie names the response
// for that long.
inline constexpr std::int64_t kMaxChangeMinutes = 24 * 60;
// The most required questions, and the longest number taken.
inline constexpr std::size_t kMaxRequired = 500;
inline constexpr std::size_t kMaxQuestionNumber = 20;

// What the notify outbox says of a page, shown beside its settings.
struct NotifyState {
  std::int64_t waiting = 0;
  std::optional<std::string> last_status;
};

// `settings` with the changes of `json` applied: an object holding any of
// open, closes_at, closes_after, one_per_browser, thank_you, notify_url,
// language, page_style ("rendered" or "as-written"), allow_changes, kiosk,
// change_minutes and required (an array of question numbers as texts).
// A text that is no such object, a key of another name, a value of the
// wrong type or out of range gives the reason, in one line, instead.
std::variant<PageSettings, std::string> ChangeSettings(
    const PageSettings& settings, std::string_view json);

// `settings` as the form of the results page sets them: every field but
// the secret, a check box absent for false, an empty text for null, line
// breaks as LF, the required questions as numbers between commas or blanks.
// A wrong value gives the reason instead, as ChangeSettings.
std::variant<PageSettings, std::string> ChangeSettingsByForm(
    const PageSettings& settings, const FormFields& form);

// Every setting and `notify` as one JSON object.
std::string SettingsJson(const PageSettings& settings,
                         const NotifyState& notify);

// A minute on the wall clock of some time zone.
struct LocalMinute {
  int year, month, day, hour, minute;
};

// The minute "YYYY-MM-DDTHH:MM" names, when it is a real day and minute.
std::optional<LocalMinute> ReadLocalMinute(std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_PAGE_SETTINGS_H_

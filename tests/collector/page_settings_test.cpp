// The results' Settings form read through the same checks as the JSON:
// every field but the secret, a check box absent for false, an empty box
// for null.
#include "collector/survey/page_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace pollwick {
namespace {

// The form is applied to kept, which holds a secret and older values; each form yields either the
// expected settings or the refusal text in place of settings, through the same variant.
TEST(PageSettingsTest, TheFormSetsEveryFieldOrNoneWithTheReason) {
  PageSettings kept;
  kept.open = false;
  kept.closes_after = 9;
  kept.thank_you = "old";
  kept.notify_url = "https://old.test/";
  kept.notify_secret = "secret";
  // All that the first form sets: its "\r\n" in thank_you arrives as "\n", form_token is ignored,
  // the secret stays "secret" though the form sends "mine", and allow_changes turns false because
  // that box is absent.
  PageSettings all = kept;
  all.open = true;
  all.closes_at = "2026-12-31T23:59";
  all.closes_after = 5;
  all.one_per_browser = true;
  all.thank_you = "Thanks!\nBye.";
  all.notify_url = "https://hook.test/a";
  all.allow_changes = false;
  // A form of empty boxes: absent check boxes make open and allow_changes false, empty
  // closes_after and notify_url become null, and thank_you, not sent at all, ends empty; only the
  // secret survives from kept.
  PageSettings none = kept;
  none.open = false;
  none.allow_changes = false;
  none.closes_after.reset();
  none.thank_you.clear();
  none.notify_url.reset();
  struct Case {
    FormFields form;
    std::variant<PageSettings, std::string> expected;
  };
  // The std::string("a\0b", 3) form keeps the NUL byte inside the value, which a plain literal
  // would end at.
  std::vector<Case> cases = {
      {{{"form_token", "t"},
        {"open", "1"},
        {"closes_at", "2026-12-31T23:59"},
        {"closes_after", "5"},
        {"one_per_browser", "1"},
        {"thank_you", "Thanks!\r\nBye."},
        {"notify_url", "https://hook.test/a"},
        {"notify_secret", "mine"}},
       all},
      {{{"closes_at", ""}, {"closes_after", ""}, {"notify_url", ""}}, none},
      {{{"closes_after", "five"}},
       std::string("closes_after must be a whole number of at least 1, or "
                   "null")},
      {{{"closes_after", "0"}},
       std::string("closes_after must be a whole number of at least 1, or "
                   "null")},
      {{{"closes_at", "2026-12-31"}},
       std::string("closes_at must be \"YYYY-MM-DDTHH:MM\" or null")},
      {{{"thank_you", std::string("a\0b", 3)}},
       std::string("thank_you must be a text of at most 4000 bytes, without "
                   "control characters")},
  };
  // Addresses that libcurl could never send to are refused when set.
  for (const std::string& url : std::vector<std::string>{
           "mailto:x@y.test", "http://", "http://[::1",
           "http://127.0.0.1:99999/", std::string("http://x\0y/", 11),
           "http://a b/"}) {
    // Each address is tried alone: a non-http scheme, no host, an unclosed IPv6 bracket, port
    // 99999 beyond 65535, a NUL byte and a blank in the host.
    cases.push_back({{{"notify_url", url}},
                     std::string("notify_url must be an http:// or https:// "
                                 "address, or null")});
  }
  // The scheme is matched in any case, and the address is stored as typed, upper case kept.
  PageSettings upper = none;
  upper.notify_url = "HTTP://hook.test/a";
  cases.push_back({{{"notify_url", "HTTP://hook.test/a"}}, upper});
  // The message names the form's last field, which tells the failing case apart.
  for (const auto& test : cases) {
    EXPECT_EQ(ChangeSettingsByForm(kept, test.form), test.expected)
        << (test.form.empty() ? "" : test.form.back().name);
  }
}

// The settings of what respondents get: each key's accepted values and its
// refusal, through the JSON and through the results' form.
TEST(PageSettingsTest, RespondentSettingsTakeTheirValuesOrSayWhy) {
  // with copies the defaults and applies one change, so each expected value differs from the
  // defaults in that field alone.
  const PageSettings defaults;
  const auto with = [&](auto change) {
    PageSettings settings = defaults;
    change(settings);
    return settings;
  };
  struct Case {
    std::string json;
    std::variant<PageSettings, std::string> expected;
  };
  // One refusal text per key, shared by all of that key's bad values.
  const std::string language =
      "language must be \"en\", \"de\", \"fr\" or \"es\"";
  const std::string minutes =
      "change_minutes must be a whole number from 1 to 1440";
  const std::string required =
      "required must be an array of at most 500 question numbers, each a "
      "text of 1 to 20 characters without blanks, commas or control "
      "characters";
  // Language is case sensitive and refuses null; "rendered" leaves the defaults; change_minutes
  // accepts 1 and 1440 but refuses 0, 1441 and the non-whole 2.5; required refuses numbers, empty
  // texts, blanks, commas, control characters, 21 characters and a bare string.
  const std::vector<Case> cases = {
      {R"({"language": "de"})", with([](auto& s) { s.language = "de"; })},
      {R"({"language": "es"})", with([](auto& s) { s.language = "es"; })},
      {R"({"language": "fr"})", with([](auto& s) { s.language = "fr"; })},
      {R"({"language": "it"})", language},
      {R"({"language": "DE"})", language},
      {R"({"language": null})", language},
      {R"({"page_style": "as-written"})",
       with([](auto& s) { s.as_written = true; })},
      {R"({"page_style": "rendered"})", defaults},
      {R"({"page_style": true})",
       std::string("page_style must be \"rendered\" or \"as-written\"")},
      {R"({"allow_changes": false})",
       with([](auto& s) { s.allow_changes = false; })},
      {R"({"allow_changes": 0})",
       std::string("allow_changes must be true or false")},
      {R"({"kiosk": true})", with([](auto& s) { s.kiosk = true; })},
      {R"({"kiosk": "yes"})", std::string("kiosk must be true or false")},
      {R"({"change_minutes": 1})", with([](auto& s) { s.change_minutes = 1; })},
      {R"({"change_minutes": 1440})",
       with([](auto& s) { s.change_minutes = 1440; })},
      {R"({"change_minutes": 0})", minutes},
      {R"({"change_minutes": 1441})", minutes},
      {R"({"change_minutes": 2.5})", minutes},
      {R"({"required": ["1", "3", "1"]})", with([](auto& s) {
         // A repeated number is dropped and the first order kept: ["1", "3", "1"] gives {"1",
         // "3"}.
         s.required = {"1", "3"};
       })},
      {R"({"required": []})", defaults},
      {R"({"required": [1]})", required},
      {R"({"required": [""]})", required},
      {R"({"required": ["1 2"]})", required},
      {R"({"required": ["1,2"]})", required},
      {R"({"required": ["a\u0001"]})", required},
      {R"({"required": ["123456789012345678901"]})", required},
      {R"({"required": "1"})", required},
  };
  for (const Case& test : cases) {
    // The JSON is printed on failure to name the case.
    EXPECT_EQ(ChangeSettings(defaults, test.json), test.expected) << test.json;
  }
  // The form sends every field: its boxes, and a list typed with commas
  // and blanks.
  PageSettings formed = defaults;
  // open and allow_changes go false because the form below sends no box for them.
  formed.open = false;
  formed.allow_changes = false;
  formed.language = "fr";
  formed.as_written = true;
  formed.change_minutes = 15;
  // " 2, 10 ,,4 " is split at commas and blanks, empty pieces dropped, order kept: "2", "10", "4".
  formed.required = {"2", "10", "4"};
  formed.kiosk = true;
  formed.one_per_browser = true;
  EXPECT_EQ(ChangeSettingsByForm(defaults, {{"language", "fr"},
                                            {"one_per_browser", "1"},
                                            {"page_style", "as-written"},
                                            {"kiosk", "1"},
                                            {"change_minutes", "15"},
                                            {"required", " 2, 10 ,,4 "}}),
            (std::variant<PageSettings, std::string>(formed)));
  // Every respondent setting comes back in the JSON.
  const std::string json = SettingsJson(formed, {});
  // Only pieces are searched, so the order and spacing of other keys do not matter; "required": [
  // checks the key and the array's start alone.
  for (const std::string& part :
       {R"("language": "fr")", R"("page_style": "as-written")",
        R"("allow_changes": false)", R"("kiosk": true)",
        R"("change_minutes": 15)", R"("required": [)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace pollwick

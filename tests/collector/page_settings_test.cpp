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

TEST(PageSettingsTest, TheFormSetsEveryFieldOrNoneWithTheReason) {
  PageSettings kept;
  kept.open = false;
  kept.closes_after = 9;
  kept.thank_you = "old";
  kept.notify_url = "https://old.test/";
  kept.notify_secret = "secret";
  PageSettings all = kept;
  all.open = true;
  all.closes_at = "2026-12-31T23:59";
  all.closes_after = 5;
  all.one_per_browser = true;
  all.thank_you = "Thanks!\nBye.";
  all.notify_url = "https://hook.test/a";
  PageSettings none = kept;
  none.open = false;
  none.closes_after.reset();
  none.thank_you.clear();
  none.notify_url.reset();
  struct Case {
    FormFields form;
    std::variant<PageSettings, std::string> expected;
  };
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
    cases.push_back({{{"notify_url", url}},
                     std::string("notify_url must be an http:// or https:// "
                                 "address, or null")});
  }
  PageSettings upper = none;
  upper.notify_url = "HTTP://hook.test/a";
  cases.push_back({{{"notify_url", "HTTP://hook.test/a"}}, upper});
  for (const auto& test : cases) {
    EXPECT_EQ(ChangeSettingsByForm(kept, test.form), test.expected)
        << (test.form.empty() ? "" : test.form.back().name);
  }
}

}  // namespace
}  // namespace pollwick

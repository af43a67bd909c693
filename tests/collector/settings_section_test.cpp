// The results' Settings section read as a browser reads it: what its form
// posts sets every setting to what the section shows, and each control has
// its label.
#include "collector/results/settings_section.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pollwick {
namespace {

// Turns the page's character references back into text. "&amp;" is replaced last, so a literal
// "&lt;" in the text, shown as "&amp;lt;", comes back as "&lt;" and not as "<".
std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> kReferences[] = {{"&lt;", "<"},
                                                             {"&gt;", ">"},
                                                             {"&quot;", "\""},
                                                             {"&#39;", "'"},
                                                             {"&amp;", "&"}};
  for (const auto& [reference, character] : kReferences) {
    text = std::regex_replace(text, std::regex(reference), character);
  }
  return text;
}

// What a browser posts for the form in `html`: each box's value, a check
// box only when ticked, a list's chosen option (else its first), a text
// area's lines with CR LF.
FormFields Posted(const std::string& html) {
  // The fields come grouped by kind (inputs, then lists, then text areas) and not in the order
  // they have on the page.
  FormFields posted;
  // Type, name and value must come in that order. Any further attributes fall into group 4, where
  // a ticked box carries " checked". Hidden inputs match too and are posted like text boxes.
  const std::regex input(
      "<input type=\"([a-z-]+)\" name=\"([a-z_]+)\" value=\"([^\"]*)\""
      "([^>]*)>");
  for (std::sregex_iterator at(html.begin(), html.end(), input), end; at != end;
       ++at) {
    if ((*at)[1] == "checkbox" &&
        (*at)[4].str().find(" checked") == std::string::npos) {
      continue;
    }
    posted.push_back({(*at)[2], Unescaped((*at)[3])});
  }
  // The lazy match ends each list at its own closing tag, so two lists on the page are read apart.
  const std::regex select("<select name=\"([a-z_]+)\"[^>]*>(.*?)</select>");
  const std::regex option("<option value=\"([^\"]*)\"( selected)?>");
  for (std::sregex_iterator at(html.begin(), html.end(), select), end;
       at != end; ++at) {
    const std::string options = (*at)[2];
    std::string chosen;
    for (std::sregex_iterator o(options.begin(), options.end(), option);
         o != end; ++o) {
      // The first option is taken unless a later one is marked selected, which then replaces it.
      if (chosen.empty() || (*o)[2].matched) chosen = (*o)[1];
    }
    posted.push_back({(*at)[1], Unescaped(chosen)});
  }
  // Content is matched only while it holds no raw "<", so a text area's text must reach the page
  // escaped.
  const std::regex area("<textarea name=\"([a-z_]+)\"[^>]*>([^<]*)</textarea>");
  for (std::sregex_iterator at(html.begin(), html.end(), area), end; at != end;
       ++at) {
    posted.push_back({(*at)[1], std::regex_replace(Unescaped((*at)[2]),
                                                   std::regex("\n"), "\r\n")});
  }
  return posted;
}

// Both the settings shown and the test's starting settings carry the same notify secret. An equal
// result then speaks only for what the form sets.
PageSettings Changed(std::function<void(PageSettings&)> change) {
  PageSettings settings;
  settings.notify_secret = "kept";
  change(settings);
  return settings;
}

TEST(SettingsSectionTest, ItsFormPostsBackWhatItShows) {
  const PageSettings kCases[] = {
      Changed([](PageSettings&) {}),
      Changed([](PageSettings& s) {
        s.open = false;
        s.closes_at = "2026-12-31T23:59";
        s.closes_after = 7;
        s.one_per_browser = true;
        // Ampersand, angle brackets, quotes, a newline and non-ASCII bytes must all survive
        // escaping, unescaping and the CR LF of a posted text area.
        s.thank_you = "Merci & <bien>\n\"\xc3\xa0 bient\xc3\xb4t\"";
        s.notify_url = "https://hook.test/a?b=1&c='2'";
        s.language = "de";
        s.as_written = true;
        s.allow_changes = false;
        s.kiosk = true;
        s.change_minutes = 1440;
        // One entry mixes digits and a letter. The list shows as one comma-separated text box
        // value.
        s.required = {"1", "3", "10a"};
      }),
      Changed([](PageSettings& s) {
        s.language = "fr";
        s.change_minutes = 1;
        s.required = {"2"};
      }),
      Changed([](PageSettings& s) { s.language = "es"; }),
  };
  for (const PageSettings& settings : kCases) {
    SCOPED_TRACE(settings.language + " " + settings.thank_you);
    std::string html;
    AppendSettingsSection(html, {settings, {}, "/results/p/settings", "t", ""});
    PageSettings start;
    start.notify_secret = "kept";
    // The posted form applied to the defaults must give back exactly the shown settings, as the
    // settings alternative of the result. On failure the page is printed.
    EXPECT_EQ(ChangeSettingsByForm(start, Posted(html)),
              (std::variant<PageSettings, std::string>(settings)))
        << html;
  }
}

TEST(SettingsSectionTest, EveryControlHasItsLabelAndItsHint) {
  PageSettings settings;
  settings.required = {"1", "3"};
  std::string html;
  AppendSettingsSection(html, {settings, {}, "/results/p/settings", "t", ""});
  const std::regex control("<(input|select|textarea) ([^>]*)>");
  int controls = 0;
  std::set<std::string> described;
  for (std::sregex_iterator at(html.begin(), html.end(), control), end;
       at != end; ++at) {
    // Hidden inputs are posted but shown to no one, so they need no label.
    if ((*at)[2].str().starts_with("type=\"hidden\"")) continue;
    ++controls;
    const std::string before = html.substr(0, at->position());
    // A control lies inside a label when the last "<label>" before it comes after the last
    // "</label>".
    const std::size_t opened = before.rfind("<label>");
    const std::size_t closed = before.rfind("</label>");
    EXPECT_TRUE(opened != std::string::npos &&
                (closed == std::string::npos || opened > closed))
        << "no label around " << at->str();
    std::smatch hint;
    const std::string attributes = (*at)[2];
    if (std::regex_search(attributes, hint,
                          std::regex("aria-describedby=\"([^\"]+)\""))) {
      described.insert(hint[1]);
    }
  }
  // Twelve visible controls and five hints. Each hint is named by some control's aria-describedby,
  // and each such name is a hint.
  EXPECT_EQ(controls, 12);
  // Each hint is read out with its control.
  std::set<std::string> hints;
  const std::regex id("id=\"([a-z_]+-hint)\"");
  for (std::sregex_iterator at(html.begin(), html.end(), id), end; at != end;
       ++at) {
    hints.insert((*at)[1]);
  }
  EXPECT_EQ(hints.size(), 5u);
  EXPECT_EQ(described, hints);
  // The required questions show as one text box, joined by a comma and a space.
  EXPECT_NE(html.find("Required questions <input type=\"text\" "
                      "name=\"required\" value=\"1, 3\""),
            std::string::npos);
}

}  // namespace
}  // namespace pollwick

/*
 * Applies changes to a survey's PageSettings, from a JSON text or from the results page's posted
 * form, and writes every setting back out as JSON. ChangeSettings and ChangeSettingsByForm each
 * turn their input into one JSON object and pass it to Changed. Changed works on a copy and hands
 * each key and value to Take, and the first refusal returns its reason instead of settings. Take
 * checks each value's type and range before storing it, so settings that come back from here keep
 * the limits the header names. ReadLocalMinute checks the closes_at texts and is offered to other
 * code as well.
 */
#include "collector/survey/page_settings.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <nlohmann/json.hpp>

#include "collector/survey/question_numbers.h"
#include "collector/survey/web_address.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

using Json = nlohmann::json;

// Whether `text` holds a control character other than the line breaks and
// tabs in `allowed`.
bool HasControl(std::string_view text, std::string_view allowed) {
  return std::any_of(text.begin(), text.end(), [&](char c) {
    // Cast first: where char is signed, a byte of 0x80 or more would be negative and count as a
    // control, so UTF-8 text would be refused.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7f) &&
           allowed.find(c) == std::string_view::npos;
  });
}

// The number of `digits` characters at `at` of `text`, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t digits) {
  // substr stops at the text's end, and a part that ParseNumber cannot read gives -1, which
  // ReadLocalMinute refuses like any negative field.
  return ParseNumber<int>(text.substr(at, digits)).value_or(-1);
}

// The reason `value` cannot be `key`'s, or empty when it can; `settings`
// takes it.
std::string Take(PageSettings& settings, const std::string& key,
                 const Json& value) {
  // Each refusal names its key, e.g. "closes_after must be a whole number of at least 1, or null".
  const auto must_be = [&](std::string_view what) {
    return key + " must be " + std::string(what);
  };
  // The two boolean keys share one check; the conditional picks which field the value goes to.
  if (key == "open" || key == "one_per_browser") {
    if (!value.is_boolean()) return must_be("true or false");
    (key == "open" ? settings.open : settings.one_per_browser) =
        value.get<bool>();
  } else if (key == "closes_at") {
    // Null removes the closing time rather than being refused.
    if (value.is_null()) {
      settings.closes_at.reset();
    } else if (!value.is_string() ||
               !ReadLocalMinute(value.get_ref<const std::string&>())) {
      // The text is stored only once ReadLocalMinute reads it as a real day and minute, so a 30th
      // of February is refused here.
      return must_be("\"YYYY-MM-DDTHH:MM\" or null");
    } else {
      settings.closes_at = value.get<std::string>();
    }
  } else if (key == "closes_after") {
    if (value.is_null()) {
      settings.closes_after.reset();
    } else if (!value.is_number_integer() || value.get<std::int64_t>() < 1) {
      return must_be("a whole number of at least 1, or null");
    } else {
      settings.closes_after = value.get<std::int64_t>();
    }
  } else if (key == "thank_you") {
    // The size is counted in bytes, not characters; CR, LF and tab are the only control characters
    // let through.
    if (!value.is_string() ||
        value.get_ref<const std::string&>().size() > kMaxThankYou ||
        HasControl(value.get_ref<const std::string&>(), "\r\n\t")) {
      return must_be("a text of at most " + std::to_string(kMaxThankYou) +
                     " bytes, without control characters");
    }
    settings.thank_you = value.get<std::string>();
  } else if (key == "notify_url") {
    if (value.is_null()) {
      settings.notify_url.reset();
      return {};
    }
    // A null pointer stands for a value that is no string, so one test below covers both the type
    // and the address.
    const std::string* url =
        value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
    // Checked when the address is set, not a day of retries later.
    if (!url || url->size() > kMaxNotifyUrl || !IsWebAddress(*url)) {
      return must_be("an http:// or https:// address, or null");
    }
    settings.notify_url = *url;
  } else if (key == "language") {
    const std::string* language =
        value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
    // Only an exact entry of kLanguages is taken, so "EN" or "en-GB" is refused.
    if (!language || std::find(std::begin(kLanguages), std::end(kLanguages),
                               *language) == std::end(kLanguages)) {
      return must_be("\"en\", \"de\", \"fr\" or \"es\"");
    }
    settings.language = *language;
  } else if (key == "page_style") {
    // Comparing the JSON value with a text is false for any non-string, so no separate type check
    // is needed.
    if (value == "rendered" || value == "as-written") {
      // Only the flag is kept; SettingsJson turns it back into the two texts.
      settings.as_written = value == "as-written";
    } else {
      return must_be("\"rendered\" or \"as-written\"");
    }
  } else if (key == "allow_changes" || key == "kiosk") {
    if (!value.is_boolean()) return must_be("true or false");
    (key == "kiosk" ? settings.kiosk : settings.allow_changes) =
        value.get<bool>();
  } else if (key == "change_minutes") {
    // Taken range is 1 to kMaxChangeMinutes, i.e. 1 to 1440.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
        value.get<std::int64_t>() > kMaxChangeMinutes) {
      return must_be("a whole number from 1 to " +
                     std::to_string(kMaxChangeMinutes));
    }
    settings.change_minutes = value.get<std::int64_t>();
  } else if (key == "required") {
    // One reason serves every way the array can be wrong.
    const std::string reason =
        must_be("an array of at most " + std::to_string(kMaxRequired) +
                " question numbers, each a text of 1 to " +
                std::to_string(kMaxQuestionNumber) +
                " characters without blanks, commas or control characters");
    // The count is checked before duplicates are dropped, so 501 entries are refused even when
    // most repeat.
    if (!value.is_array() || value.size() > kMaxRequired) return reason;
    std::vector<std::string> required;
    for (const Json& number : value) {
      const std::string* text =
          number.is_string() ? &number.get_ref<const std::string&>() : nullptr;
      // The checks of a question number: a non-empty text of at most kMaxQuestionNumber bytes,
      // with no control character, blank, comma or tab.
      if (!text || text->empty() || text->size() > kMaxQuestionNumber ||
          HasControl(*text, "") ||
          text->find_first_of(" ,\t") != std::string::npos) {
        return reason;
      }
      // Each once, in the order first given.
      if (std::find(required.begin(), required.end(), *text) ==
          required.end()) {
        // For ["3", "1", "3"] this keeps "3", "1".
        required.push_back(*text);
      }
    }
    // The list replaces the old one only after every item passed, so a bad item leaves required
    // unchanged.
    settings.required = std::move(required);
  } else {
    // A key Take does not know refuses the whole change.
    return "unknown setting " + key;
  }
  return {};
}

Json Optional(const std::optional<std::string>& text) {
  // An absent text is written as JSON null.
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<LocalMinute> ReadLocalMinute(std::string_view text) {
  // The layout is fixed at 16 characters, with the separators at places 4, 7, 10 and 13.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':') {
    return std::nullopt;
  }
  // The five numbers are read at places 0, 5, 8, 11 and 14, between the separators.
  const LocalMinute minute{Digits(text, 0, 4), Digits(text, 5, 2),
                           Digits(text, 8, 2), Digits(text, 11, 2),
                           Digits(text, 14, 2)};
  // A negative field means a part was unreadable; year_month_day::ok then rejects month 0 or 13
  // and any day the month lacks, leap years included.
  if (minute.year < 0 || minute.month < 0 || minute.day < 0 ||
      minute.hour < 0 || minute.hour > 23 || minute.minute < 0 ||
      minute.minute > 59 ||
      !std::chrono::year_month_day(
           std::chrono::year(minute.year),
           std::chrono::month(static_cast<unsigned>(minute.month)),
           std::chrono::day(static_cast<unsigned>(minute.day)))
           .ok()) {
    return std::nullopt;
  }
  return minute;
}

namespace {

std::variant<PageSettings, std::string> Changed(PageSettings settings,
                                                const Json& changes) {
  // nlohmann::json keeps an object's keys sorted, so of several wrong keys the alphabetically
  // first one gives the reason.
  for (const auto& [key, value] : changes.items()) {
    // The first refusal ends the loop; later keys are not looked at.
    if (std::string reason = Take(settings, key, value); !reason.empty()) {
      return reason;
    }
  }
  // The copy is returned only once every key was taken.
  return settings;
}

}  // namespace

std::variant<PageSettings, std::string> ChangeSettings(
    const PageSettings& settings, std::string_view json) {
  // Without exceptions, a text that is no JSON gives a discarded value instead of throwing.
  const Json changes = Json::parse(json, nullptr, false);
  if (changes.is_discarded() || !changes.is_object()) {
    // A valid array, number or text is refused as well as broken JSON.
    return std::string("the settings must be one JSON object");
  }
  return Changed(settings, changes);
}

std::variant<PageSettings, std::string> ChangeSettingsByForm(
    const PageSettings& settings, const FormFields& form) {
  const auto text = [&](std::string_view name) {
    // A field that was not posted reads as empty text.
    std::string value = PostedField(form, name).value_or("");
    for (std::size_t at; (at = value.find("\r\n")) != std::string::npos;) {
      // Erasing one character at the CR of each CR LF leaves the LF, so "a\r\nb" becomes "a\nb".
      value.erase(at, 1);
    }
    return value;
  };
  // An empty box is no setting; a number is one, anything else a text that
  // Take refuses with its reason.
  const auto optional = [](const std::string& value, bool number) {
    // Null lets Take clear closes_at, closes_after or notify_url.
    if (value.empty()) return Json(nullptr);
    // A number is made only for boxes marked number, so closes_after "30" becomes 30 while "abc"
    // stays a text that Take refuses.
    if (const auto whole = ParseNumber<std::int64_t>(value); number && whole) {
      return Json(*whole);
    }
    return Json(value);
  };
  // These eight are set on every form post: a check box counts as true only when posted, and
  // thank_you goes in as text even when empty.
  Json changes = {
      {"open", PostedField(form, "open").has_value()},
      {"closes_at", optional(text("closes_at"), false)},
      {"closes_after", optional(text("closes_after"), true)},
      {"one_per_browser", PostedField(form, "one_per_browser").has_value()},
      {"thank_you", text("thank_you")},
      {"notify_url", optional(text("notify_url"), false)},
      {"allow_changes", PostedField(form, "allow_changes").has_value()},
      {"kiosk", PostedField(form, "kiosk").has_value()},
  };
  // Lists and boxes that always hold a value change only what they send.
  for (const char* key : {"language", "page_style", "change_minutes"}) {
    // A key the form did not post is left out, so its setting keeps its present value.
    if (PostedField(form, key)) {
      changes[key] =
          optional(text(key), std::string_view(key) == "change_minutes");
    }
  }
  if (PostedField(form, "required")) {
    // An empty box gives an empty array, which clears required; Take then checks each word.
    changes["required"] = ReadQuestionNumbers(text("required"));
  }
  return Changed(settings, changes);
}

std::string SettingsJson(const PageSettings& settings,
                         const NotifyState& notify) {
  // Unlike ChangeSettings, this output carries notify_secret and the outbox state too.
  Json out = {
      {"open", settings.open},
      {"closes_at", Optional(settings.closes_at)},
      {"closes_after",
       settings.closes_after ? Json(*settings.closes_after) : Json(nullptr)},
      {"one_per_browser", settings.one_per_browser},
      {"thank_you", settings.thank_you},
      {"notify_url", Optional(settings.notify_url)},
      {"notify_secret", settings.notify_secret},
      {"language", settings.language},
      {"page_style", settings.as_written ? "as-written" : "rendered"},
      {"allow_changes", settings.allow_changes},
      {"kiosk", settings.kiosk},
      {"change_minutes", settings.change_minutes},
      {"required", settings.required},
      {"notify_waiting", notify.waiting},
      {"notify_last_status", Optional(notify.last_status)},
  };
  // Indent of 2, non-ASCII kept as it is, and bytes that are not valid UTF-8 replaced rather than
  // throwing; a final newline ends the text.
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace pollwick

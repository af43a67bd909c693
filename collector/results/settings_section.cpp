/*
 * Builds the HTML of the settings form. Small writers for a checkbox, a labelled input and a
 * select each append one paragraph, and AppendSettingsSection calls them in the order the fields
 * appear, inside a form that posts to form.action with the session's form token.
 * AppendRespondentSettings adds the fieldset of what respondents get. A non-empty hint becomes a
 * span with id "<name>-hint", linked from its control by aria-describedby so a screen reader reads
 * it with the control. Labels, values and hints go through AppendHtml; the notify state under the
 * fields is shown but not posted.
 */
#include "collector/results/settings_section.h"

#include <initializer_list>

#include "collector/results/web_text.h"
#include "collector/survey/question_numbers.h"

namespace pollwick {
namespace {

// Writes a checkbox that posts value 1 when ticked; an unticked box posts nothing, so its absence
// is what says false. Only the label is escaped; `name` goes in as given, and every caller here
// passes a fixed literal.
void AppendCheckBox(std::string& out, std::string_view name, bool checked,
                    std::string_view label) {
  out += "<p><label><input type=\"checkbox\" name=\"";
  out += name;
  out += "\" value=\"1\"";
  if (checked) out += " checked";
  out += "> ";
  AppendHtml(out, label);
  out += "</label></p>\n";
}

// The attribute that has a control's hint read out with it.
void AppendHintReference(std::string& out, std::string_view name,
                         std::string_view hint) {
  // Without a hint no span with that id is written either, so the reference is left out rather
  // than pointing at nothing; AppendLabelEnd makes the same test, which keeps the two in step.
  if (hint.empty()) return;
  out += " aria-describedby=\"";
  out += name;
  out += "-hint\"";
}

// Closes the label, then the hint and the paragraph.
void AppendLabelEnd(std::string& out, std::string_view name,
                    std::string_view hint) {
  out += "</label>";
  if (!hint.empty()) {
    // The id is "<name>-hint", e.g. "closes_at-hint", the same text AppendHintReference points to.
    out += " <span class=\"muted\" id=\"";
    out += name;
    out += "-hint\">";
    AppendHtml(out, hint);
    out += "</span>";
  }
  out += "</p>\n";
}

// <p><label>LABEL <input ...></label> HINT</p>.
void AppendInput(std::string& out, std::string_view label,
                 std::string_view type, std::string_view name,
                 std::string_view value, std::string_view more,
                 std::string_view hint) {
  out += "<p><label>";
  AppendHtml(out, label);
  out += " <input type=\"";
  out += type;
  out += "\" name=\"";
  out += name;
  out += "\" value=\"";
  AppendHtml(out, value);
  out += "\"";
  // `more` carries extra attributes such as min, max or autocomplete and goes in unescaped, before
  // the hint reference and the tag's closing bracket.
  out += more;
  AppendHintReference(out, name, hint);
  out += ">";
  AppendLabelEnd(out, name, hint);
}

// One option of a select: the value posted and the text shown.
struct Choice {
  std::string_view value, text;
};

// <p><label>LABEL <select>...</select></label> HINT</p>, `chosen`
// selected.
void AppendSelect(std::string& out, std::string_view label,
                  std::string_view name, std::initializer_list<Choice> choices,
                  std::string_view chosen, std::string_view hint) {
  out += "<p><label>";
  AppendHtml(out, label);
  out += " <select name=\"";
  out += name;
  out += "\"";
  AppendHintReference(out, name, hint);
  out += ">";
  for (const Choice& choice : choices) {
    out += "<option value=\"";
    out += choice.value;
    // Only an option whose value equals `chosen` exactly is marked; when none does, the browser
    // shows the first, so an unknown language appears as English.
    out += choice.value == chosen ? "\" selected>" : "\">";
    AppendHtml(out, choice.text);
    out += "</option>";
  }
  out += "</select>";
  AppendLabelEnd(out, name, hint);
}

// What respondents get: the page's words and style, changing answers, a
// shared device and the questions that must be answered.
void AppendRespondentSettings(std::string& out, const PageSettings& settings) {
  out += "<fieldset><legend>What respondents get</legend>\n";
  AppendSelect(out, "Language of the page's messages", "language",
               {{"en", "English"},
                {"de", "Deutsch"},
                {"fr", "Fran\u00e7ais"},
                {"es", "Espa\u00f1ol"}},
               settings.language,
               "the words added to yours, such as a missing answer's "
               "message; your own texts stay as typed");
  // The bool as_written is posted as one of two option values, "as-written" or "rendered".
  AppendSelect(out, "Page style", "page_style",
               {{"rendered", "Made for phones and screen readers"},
                {"as-written", "The file exactly as written"}},
               settings.as_written ? "as-written" : "rendered", "");
  AppendCheckBox(out, "allow_changes", settings.allow_changes,
                 "Respondents may change their answers");
  // The browser holds the value to whole numbers from 1 to kMaxChangeMinutes.
  AppendInput(
      out, "Changes offered for", "number", "change_minutes",
      std::to_string(settings.change_minutes),
      " min=\"1\" max=\"" + std::to_string(kMaxChangeMinutes) + "\" step=\"1\"",
      "minutes after FINISHED");
  AppendCheckBox(out, "kiosk", settings.kiosk,
                 "Kiosk: one shared device, each visit a new person");
  // The required questions are shown as text by QuestionNumbersText and come back as typed;
  // autocomplete and spellcheck are off for this list of numbers.
  AppendInput(out, "Required questions", "text", "required",
              QuestionNumbersText(settings.required),
              " autocomplete=\"off\" spellcheck=\"false\"",
              "question numbers, e.g. 1, 3; empty for none");
  out += "</fieldset>\n";
}

}  // namespace

void AppendSettingsSection(std::string& out, const SettingsForm& form) {
  const PageSettings& settings = form.settings;
  const NotifyState& notify = form.notify;
  out += "<section id=\"settings\" class=\"settings\">\n<h2>Settings</h2>\n";
  out += "<form method=\"post\" action=\"";
  AppendHtml(out, form.action);
  // The form token goes in a hidden field so it posts with every other field to form.action.
  out += "\">\n<input type=\"hidden\" name=\"form_token\" value=\"";
  AppendHtml(out, form.form_token);
  out += "\">\n";
  AppendCheckBox(out, "open", settings.open, "Open: the page takes answers");
  // The closing rule is shown only when non-empty, as a sentence ended with a full stop.
  if (!form.closing_rule.empty()) {
    out += "<p class=\"muted\">Closed now: ";
    AppendHtml(out, form.closing_rule);
    out += ".</p>\n";
  }
  // An unset closing time or count is written as an empty value, so the field shows blank rather
  // than 0.
  AppendInput(out, "Closes at", "datetime-local", "closes_at",
              settings.closes_at.value_or(""), "", "in the results' time zone");
  AppendInput(
      out, "Closes after", "number", "closes_after",
      settings.closes_after ? std::to_string(*settings.closes_after) : "",
      " min=\"1\" step=\"1\"", "responses");
  AppendCheckBox(out, "one_per_browser", settings.one_per_browser,
                 "One response per browser");
  out +=
      "<p><label>Thank-you text<br><textarea name=\"thank_you\" rows=\"3\" "
      "maxlength=\"" +
      std::to_string(kMaxThankYou) + "\">";
  AppendHtml(out, settings.thank_you);
  out += "</textarea></label></p>\n";
  AppendRespondentSettings(out, settings);
  AppendInput(out, "Notify address", "url", "notify_url",
              settings.notify_url.value_or(""), "", "");
  // The notify secret is shown as text, not as a field, so it is not posted with the form; while
  // it is empty a note takes its place.
  out += "<p class=\"muted\">Notify secret: <code>";
  AppendHtml(out, settings.notify_secret.empty() ? "made when first saved"
                                                 : settings.notify_secret);
  // The waiting count and last delivery status come from form.notify, not from the settings.
  out += "</code><br>Waiting to be sent: " + std::to_string(notify.waiting) +
         "<br>Last delivery: ";
  AppendHtml(out, notify.last_status.value_or("none yet"));
  out +=
      "</p>\n<p><button type=\"submit\">Save settings</button></p>\n"
      "</form>\n</section>\n";
}

}  // namespace pollwick

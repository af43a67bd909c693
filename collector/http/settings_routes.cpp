/*
 * Routes a page's settings address to its handlers. IsSettingsPath screens the raw path, and
 * PageOf maps the decoded name to a page that exists in the folder. Answer handles GET, HEAD and
 * PUT with JSON, and Receive handles the posted Settings form; both change paths end in Save. Save
 * fills in a missing notify secret, writes to the store, then tells the gate to forget the page.
 * Receive checks the form before it looks at the path, so a refused form never reaches the store.
 */
#include "collector/http/settings_routes.h"

#include <strings.h>

#include <variant>

#include "collector/results/page_results.h"
#include "collector/survey/access_token.h"
#include "collector/survey/form_body.h"
#include "collector/survey/page_settings.h"

namespace pollwick {

bool SettingsRoutes::IsSettingsPath(std::string_view path) {
  // Only the shape is checked here; decoding the name and finding the page are left to PageOf.
  return path.starts_with("/results/") && path.ends_with("/settings");
}

HttpReply SettingsRoutes::Receive(const RequestHead& head,
                                  std::string_view session,
                                  std::string_view body) const {
  // A body that does not decode is refused like a wrong form token: 403, before the path is read.
  const PostedForm form = DecodePostedForm(body, FormCharset::kUtf8);
  if (form.error != FormError::kNone ||
      !ValidFormToken(PostedField(form.fields, "form_token").value_or(""),
                      token_, session)) {
    return TextReply(403,
                     "The form is not one of ours, or is from an earlier "
                     "session; the settings are unchanged. Open the page "
                     "again.");
  }
  // substr(9) skips the nine characters of "/results/". A name that fails percent-decoding gives
  // nothing and ends in 404.
  const std::optional<std::string> name =
      PercentDecode(std::string_view(head.path).substr(9));
  const std::optional<std::string> page =
      name ? PageOf(*name) : std::optional<std::string>();
  // A name that is no settings address (nothing) and a page not in the folder ("") both answer
  // 404.
  if (!page || page->empty()) return TextReply(404, "Not found.");
  // An empty suffix keeps the page's full name, so "poll.htm" goes back to "/results/poll.htm";
  // SaveForm adds "#settings".
  return SaveForm(*page, form.fields, ResultsAddress(*page, ""));
}

std::optional<std::string> SettingsRoutes::PageOf(std::string_view name) const {
  constexpr std::string_view kSettings = "/settings";
  if (!name.ends_with(kSettings)) return std::nullopt;
  const std::string base(name.substr(0, name.size() - kSettings.size()));
  // Each candidate is tried in turn, and the first that is a page name and opens wins. For
  // example, "poll/settings" gives base "poll", then "poll.htm", "poll.html" and "poll".
  for (const char* suffix : {".htm", ".html", ""}) {
    const std::string page = base + suffix;
    if (SurveyFolder::IsPageName(page) && folder_.Open(page)) return page;
  }
  // An empty string, unlike nothing, marks a well-formed address whose page is not in the folder.
  return std::string();
}

HttpReply SettingsRoutes::Answer(const RequestHead& head,
                                 const std::string& page,
                                 std::string_view body) const {
  // Only PUT changes anything; other methods fall through to the JSON reply, which a successful
  // PUT also gets.
  if (head.method == "PUT") {
    // Only the scheme is checked here, its seven characters in any case, so "Bearer " and "bearer
    // " both pass.
    if (strncasecmp(head.authorization.c_str(), "bearer ", 7) != 0) {
      HttpReply reply =
          TextReply(401, "Changing the settings needs the token as Bearer.");
      reply.headers.emplace_back("WWW-Authenticate", "Bearer");
      return reply;
    }
    // A change that cannot be made yields its reason as a string, and nothing is saved.
    auto changed = ChangeSettings(store_.Settings(page), body);
    if (const auto* reason = std::get_if<std::string>(&changed)) {
      return TextReply(400, "The settings are unchanged: " + *reason + ".");
    }
    Save(page, std::get<PageSettings>(std::move(changed)));
  }
  HttpReply reply;
  reply.content_type = "application/json";
  // The settings are read back after any save, so the reply shows what the store holds, including
  // a secret Save has just made.
  reply.body = SettingsJson(store_.Settings(page), store_.Notify(page));
  // The settings must not be kept by caches between requests.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

HttpReply SettingsRoutes::SaveForm(const std::string& page,
                                   const FormFields& form,
                                   const std::string& results) const {
  auto changed = ChangeSettingsByForm(store_.Settings(page), form);
  if (const auto* reason = std::get_if<std::string>(&changed)) {
    return TextReply(400, "The settings are unchanged: " + *reason + ".");
  }
  Save(page, std::get<PageSettings>(std::move(changed)));
  const std::string back = results + "#settings";
  // With 303 the browser follows with a GET, so reloading the results page does not post the form
  // again.
  HttpReply reply = TextReply(303, "See " + back);
  reply.headers.emplace_back("Location", back);
  return reply;
}

void SettingsRoutes::Save(const std::string& page,
                          PageSettings settings) const {
  // A secret is made only when none is set, so saving never replaces an existing one.
  if (settings.notify_secret.empty()) settings.notify_secret = RandomHex(32);
  store_.SaveSettings(page, settings);
  // The gate's knowledge of the page is dropped only after the new settings are in the store.
  gate_.Forget(page);
}

}  // namespace pollwick

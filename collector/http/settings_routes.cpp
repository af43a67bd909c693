#include "collector/http/settings_routes.h"

#include <strings.h>

#include <variant>

#include "collector/survey/access_token.h"
#include "collector/survey/page_settings.h"

namespace pollwick {

std::optional<std::string> SettingsRoutes::PageOf(std::string_view name) const {
  constexpr std::string_view kSettings = "/settings";
  if (!name.ends_with(kSettings)) return std::nullopt;
  const std::string base(name.substr(0, name.size() - kSettings.size()));
  for (const char* suffix : {".htm", ".html", ""}) {
    const std::string page = base + suffix;
    if (SurveyFolder::IsPageName(page) && folder_.Open(page)) return page;
  }
  return std::string();
}

HttpReply SettingsRoutes::Answer(const RequestHead& head,
                                 const std::string& page,
                                 std::string_view body) const {
  if (head.method == "PUT") {
    if (strncasecmp(head.authorization.c_str(), "bearer ", 7) != 0) {
      HttpReply reply =
          TextReply(401, "Changing the settings needs the token as Bearer.");
      reply.headers.emplace_back("WWW-Authenticate", "Bearer");
      return reply;
    }
    auto changed = ChangeSettings(store_.Settings(page), body);
    if (const auto* reason = std::get_if<std::string>(&changed)) {
      return TextReply(400, "The settings are unchanged: " + *reason + ".");
    }
    Save(page, std::get<PageSettings>(std::move(changed)));
  }
  HttpReply reply;
  reply.content_type = "application/json";
  reply.body = SettingsJson(store_.Settings(page), store_.Notify(page));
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
  HttpReply reply = TextReply(303, "See " + back);
  reply.headers.emplace_back("Location", back);
  return reply;
}

void SettingsRoutes::Save(const std::string& page,
                          PageSettings settings) const {
  if (settings.notify_secret.empty()) settings.notify_secret = RandomHex(32);
  store_.SaveSettings(page, settings);
  gate_.Forget(page);
}

}  // namespace pollwick

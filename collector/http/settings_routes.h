// The address of a page's settings, behind the results token:
//
//   GET  /results/PAGE/settings   every setting as JSON
//   PUT  /results/PAGE/settings   changes those of a JSON object (bearer only)
//   POST /results/PAGE/settings   the results page's Settings form
//
// PUT takes the bearer token only: a browser sends no Authorization header
// that a page did not set, so another site cannot make a signed-in browser
// change settings. The form is guarded as deleting responses is
// (results_routes.h): the form token of the session, and no post that its
// browser says comes from another site.
#ifndef POLLWICK_COLLECTOR_HTTP_SETTINGS_ROUTES_H_
#define POLLWICK_COLLECTOR_HTTP_SETTINGS_ROUTES_H_

#include <optional>
#include <string>
#include <string_view>

#include "collector/http/collector.h"
#include "collector/http/page_gate.h"
#include "collector/store/response_store.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

class SettingsRoutes {
 public:
  // Keeps references to all but `token`, the results token.
  SettingsRoutes(const SurveyFolder& folder, std::string token,
                 ResponseStore& store, const PageGate& gate)
      : folder_(folder), token_(std::move(token)), store_(store), gate_(gate) {}

  // True when `path` (as requested) may be a page's settings address.
  static bool IsSettingsPath(std::string_view path);

  // The page whose settings `name` (the decoded path after "/results/")
  // asks for: "PAGE/settings", PAGE as in /results/PAGE.csv or with its
  // extension. Nothing when `name` is no such address; "" when the page
  // is not in the folder.
  std::optional<std::string> PageOf(std::string_view name) const;

  // A GET, HEAD or PUT of page `page`'s settings, let in by the token, with
  // its body. Throws StoreError.
  HttpReply Answer(const RequestHead& head, const std::string& page,
                   std::string_view body) const;
  // The Settings form posted to `head`'s address with `body`, let in by
  // the token in a session whose form token is made of `session`: saved,
  // and the browser sent back to the results; or the refusal. Throws
  // StoreError.
  HttpReply Receive(const RequestHead& head, std::string_view session,
                    std::string_view body) const;

 private:
  // Saves the form of `page` and sends the browser back to `results`, or
  // answers 400 with the reason.
  HttpReply SaveForm(const std::string& page, const FormFields& form,
                     const std::string& results) const;
  // Saves `settings` of `page`, with a notify secret made when it has none.
  void Save(const std::string& page, PageSettings settings) const;

  const SurveyFolder& folder_;
  const std::string token_;
  ResponseStore& store_;
  const PageGate& gate_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_SETTINGS_ROUTES_H_

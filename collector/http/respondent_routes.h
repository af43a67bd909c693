// What respondents get: a survey page opened, its answers posted, and the
// reply once they are stored.
//
// One person, one response. Each GET of a page renders it with a form key
// made for that load (form_key.h), and the store keeps one response per
// load: a resent post of it is a repeat, a post with other answers a new
// revision of that response (when the page takes changes), and posts of
// two loads are never merged, whatever their address and answers. Posts
// without a key (the written page, scripts) are each stored but for the
// same body from the same client within seconds, a double click.
//
// The rendered form is sent "no-cache, private" without validators: Back
// from the reply returns to the same load, so a change made there is a
// revision, while a reload, a link or a typed address is a new load. A
// kiosk's page is sent "no-store" instead: every visit is a new person.
//
// A browser that stored a response holds a signed cookie naming it (by its
// load), which lets the page offer "Change your answers" for a while, and
// tells a page that takes one answer per browser that it answered already,
// when it opens the page as well as when it posts.
#ifndef POLLWICK_COLLECTOR_HTTP_RESPONDENT_ROUTES_H_
#define POLLWICK_COLLECTOR_HTTP_RESPONDENT_ROUTES_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "collector/http/collector.h"
#include "collector/http/page_gate.h"
#include "collector/survey/form_key.h"
#include "collector/survey/respondent_page.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

class RespondentRoutes {
 public:
  // Form keys and cookies are signed with `form_secret`. All references
  // must outlive the routes.
  RespondentRoutes(const SurveyFolder& folder, ResponseStore& store,
                   Clock& clock, const PageGate& gate, std::string form_secret);

  // A GET or HEAD of page `name` (a page name of the folder). Throws
  // StoreError.
  HttpReply Page(const RequestHead& head, const std::string& name) const;

  // A post to page `name` with its whole body in `charset`: the reply when
  // it is not to be stored, or the response to store. Throws StoreError.
  std::variant<HttpReply, NewResponse> Receive(const RequestHead& head,
                                               const std::string& name,
                                               FormCharset charset,
                                               std::string_view body) const;

  // The reply to the post of `head` to page `name`, of page load `load_id`
  // (empty: keyless), once its response was committed with `outcome`, or
  // could not be (nothing). Throws StoreError.
  HttpReply Stored(const RequestHead& head, const std::string& name,
                   std::string_view load_id,
                   std::optional<AddOutcome> outcome) const;

 private:
  // What a browser's respondent cookie says of a page.
  struct Browser {
    bool answered = false;  // it holds a cookie, even one of an older kind
    std::optional<RespondentCookie> cookie;  // the cookie, when it is ours
  };
  Browser BrowserOf(const RequestHead& head, const std::string& name) const;
  // The load whose answers `browser` may change now, or empty.
  std::string ChangeableLoad(const Browser& browser,
                             const PageSettings& settings) const;

  // The page rendered for a new load, or for the answers of `key`'s load
  // shown again: `filled` with, when it is refused, what it missed.
  HttpReply Form(const std::string& name, const PageFile& page,
                 const PageSettings& settings, const FormKey& key,
                 int status = 200, const FormFields* filled = nullptr,
                 std::span<const std::string> missing = {},
                 bool nothing_answered = false) const;
  // The rendering of `page` for `settings`, made once per file and
  // settings.
  std::shared_ptr<const RenderedPage> Rendered(
      const std::string& name, const std::shared_ptr<const PageFile>& page,
      const PageSettings& settings) const;
  HttpReply ChangeForm(const std::string& name,
                       const std::shared_ptr<const PageFile>& page,
                       const PageSettings& settings,
                       const Browser& browser) const;
  // The thank-you page of a stored post of load `load_id`.
  HttpReply Thanks(const RequestHead& head, const std::string& name,
                   std::string_view title, const PageSettings& settings,
                   std::string_view load_id) const;
  FormKey NewKey(const PageFile& page) const;
  std::int64_t Now() const;

  const SurveyFolder& folder_;
  ResponseStore& store_;
  Clock& clock_;
  const PageGate& gate_;
  const std::string secret_;

  // The last rendering of each page, and what it was made from.
  struct KeptRendering {
    std::string version;
    std::string language;
    std::vector<std::string> required;
    std::shared_ptr<const RenderedPage> rendered;
  };
  mutable std::mutex rendered_mutex_;
  mutable std::map<std::string, KeptRendering, std::less<>> rendered_;
};

// A hash of a post: the same for the same body to the same page from the
// same client. Keyless posts are found again by it.
std::string PostFingerprint(std::string_view page, std::string_view client,
                            std::string_view body);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_RESPONDENT_ROUTES_H_

/*
 * Serves a survey page to respondents and takes in their posted answers. Page() picks, in order,
 * among not found, closed, the file as written, the change form, an already-answered notice and
 * the rendered form with a freshly signed key. Receive() decodes a post, takes out its key, checks
 * the gate, the browser's cookie and the required questions, and either replies at once or returns
 * a NewResponse for its caller to commit; Stored() then turns the store's outcome into the reply,
 * with Thanks() setting the browser's cookie. Renderings without filled fields are kept per page
 * name, keyed by page version, language and required questions.
 */
#include "collector/http/respondent_routes.h"

#include <algorithm>
#include <chrono>

#include "collector/results/results_query.h"
#include "collector/store/tallies.h"
#include "collector/survey/access_token.h"
#include "collector/survey/form_body.h"
#include "collector/survey/reply_pages.h"
#include "collector/survey/respondent_words.h"
#include "collector/survey/signature.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// A browser that answered a page taking one answer per browser is told so
// for a year.
constexpr std::int64_t kAnsweredSeconds = 365 * 24 * 60 * 60;
// How long a kiosk's thank-you page stays before the next person's form.
constexpr std::string_view kKioskSeconds = "8";

// The page's address, as a link from its replies.
std::string PageAddress(std::string_view name) {
  // For example a page named `a b` gets the address `/a%20b`.
  std::string address = "/";
  AppendPercentEncoded(address, name);
  return address;
}

bool HasQueryPart(std::string_view query, std::string_view name) {
  // Only the name counts, so both `?change` and `?change=1` find the part `change`.
  const std::vector<QueryPart> parts = ReadQueryParts(query);
  return std::any_of(parts.begin(), parts.end(),
                     [&](const QueryPart& part) { return part.name == name; });
}

// The form's key, taken out of the fields and the body it came in, so that
// what is stored is what the written page would have posted.
struct PostedKey {
  // Every key field is removed from `fields`, and the first one's value is kept.
  std::optional<std::string> text;  // the first one posted
  std::string body;                 // the body without any
};
// The body is rebuilt from its raw `name=value` pairs, dropping those whose undecoded name is the
// key field, so `a=1&<key>&b=2` becomes `a=1&b=2`; the pairs kept are not re-encoded.
PostedKey TakeKey(FormFields& fields, std::string_view body) {
  PostedKey key;
  std::erase_if(fields, [&](const FormField& field) {
    if (field.name != kFormKeyField) return false;
    if (!key.text) key.text = field.value;
    return true;
  });
  while (!body.empty()) {
    const std::size_t end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view()
                                         : body.substr(end + 1);
    // A pair without `=` is compared as a whole, since find returns npos and substr then takes all
    // of it.
    if (pair.substr(0, pair.find('=')) == kFormKeyField) continue;
    if (!key.body.empty()) key.body += '&';
    key.body += pair;
  }
  return key;
}

bool Blank(std::string_view value) { return TrimBlanks(value).empty(); }

// Whether `fields` answer a question of `structure` numbered `number`: a
// choice taken, or a text that is more than blanks.
bool Answers(const PageStructure& structure, std::string_view number,
             const FormFields& fields) {
  // The field must be one of the question's own choice or text fields; a blank value, even on a
  // choice field, answers nothing.
  for (const PageQuestion& question : structure.questions) {
    if (question.number != number) continue;
    for (const FormField& field : fields) {
      const bool choice = std::any_of(
          question.choices.begin(), question.choices.end(),
          [&](const PageChoice& choice) { return choice.field == field.name; });
      const bool text =
          std::find(question.text_fields.begin(), question.text_fields.end(),
                    field.name) != question.text_fields.end();
      if ((choice || text) && !Blank(field.value)) return true;
    }
  }
  return false;
}

// Whether `fields` hold anything a respondent gave: an answer, a name or an
// e-mail address.
bool AnswersAnything(const PageStructure& structure, const FormFields& fields) {
  return std::any_of(fields.begin(), fields.end(), [&](const FormField& field) {
    // Submit buttons and fields the page does not know are left out, so a post holding only the
    // submit button answers nothing.
    const FieldRole role = structure.RoleOf(field.name);
    return role != FieldRole::kOther && role != FieldRole::kSubmit &&
           !Blank(field.value);
  });
}

// The required questions of `settings` that `fields` leave unanswered;
// a number that names no question of the page asks nothing.
std::vector<std::string> Missing(const PageStructure& structure,
                                 const PageSettings& settings,
                                 const FormFields& fields) {
  std::vector<std::string> missing;
  for (const std::string& number : settings.required) {
    // A required number that no question of the page carries is skipped, so stale settings cannot
    // make a form impossible to send.
    const bool asked =
        std::any_of(structure.questions.begin(), structure.questions.end(),
                    [&](const PageQuestion& question) {
                      return question.number == number;
                    });
    if (asked && !Answers(structure, number, fields)) missing.push_back(number);
  }
  return missing;
}

HttpReply Reply(int status, const ReplyRequest& request) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = RespondentReplyHtml(request);
  // Every one of these replies depends on the page's state and the browser, so none is stored by a
  // cache.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

}  // namespace

std::string PostFingerprint(std::string_view page, std::string_view client,
                            std::string_view body) {
  std::string message(page);
  // NUL bytes separate the parts, so page `ab` with client `c` and page `a` with client `bc` give
  // different messages, as long as neither part holds a NUL.
  message += '\0';
  message += client;
  message += '\0';
  message += body;
  return Signature("repeated post", message);
}

RespondentRoutes::RespondentRoutes(const SurveyFolder& folder,
                                   ResponseStore& store, Clock& clock,
                                   const PageGate& gate,
                                   std::string form_secret)
    : folder_(folder),
      store_(store),
      clock_(clock),
      gate_(gate),
      secret_(std::move(form_secret)) {}

// Whole seconds since the epoch, the unit respondent cookies and change windows use.
std::int64_t RespondentRoutes::Now() const {
  return std::chrono::system_clock::to_time_t(clock_.Now());
}

FormKey RespondentRoutes::NewKey(const PageFile& page) const {
  // Carries the page's version, so a key records which version of the page it was signed for.
  return NewFormKey(page.version, clock_.Now());
}

RespondentRoutes::Browser RespondentRoutes::BrowserOf(
    const RequestHead& head, const std::string& name) const {
  Browser browser;
  const auto value = CookieValue(head.cookie, RespondentCookieName(name));
  // A cookie that is present counts as answered even when it fails ReadRespondentCookie; only
  // `cookie` depends on the check.
  browser.answered = value.has_value();
  if (value) browser.cookie = ReadRespondentCookie(secret_, name, *value);
  return browser;
}

std::string RespondentRoutes::ChangeableLoad(
    const Browser& browser, const PageSettings& settings) const {
  // Empty unless the cookie is valid and names a load, the page allows changes and is no kiosk,
  // and the answer is still within the window: with change_minutes 30, an answer 1799 s old is
  // changeable and one 1800 s old is not.
  if (!browser.cookie || browser.cookie->load_id.empty() ||
      !settings.allow_changes || settings.kiosk ||
      Now() - browser.cookie->answered >= settings.change_minutes * 60) {
    return {};
  }
  return browser.cookie->load_id;
}

std::shared_ptr<const RenderedPage> RespondentRoutes::Rendered(
    const std::string& name, const std::shared_ptr<const PageFile>& page,
    const PageSettings& settings) const {
  {
    // The lookup and the store are under the lock but the rendering is not, so two threads may
    // render the same page at once; the later store replaces the earlier.
    std::lock_guard lock(rendered_mutex_);
    const auto kept = rendered_.find(name);
    if (kept != rendered_.end() && kept->second.version == page->version &&
        kept->second.language == settings.language &&
        kept->second.required == settings.required) {
      return kept->second.rendered;
    }
  }
  // The kept rendering holds no key; each reply adds its own signed key with With().
  auto rendered = std::make_shared<const RenderedPage>(RenderRespondentPage(
      page->bytes,
      {.language = settings.language, .required = settings.required}));
  std::lock_guard lock(rendered_mutex_);
  rendered_.insert_or_assign(
      name, KeptRendering{page->version, settings.language, settings.required,
                          rendered});
  return rendered;
}

// Renders from the file each time, without the kept rendering, since the fields filled in and the
// questions marked missing differ from request to request.
HttpReply RespondentRoutes::Form(const std::string& name, const PageFile& page,
                                 const PageSettings& settings,
                                 const FormKey& key, int status,
                                 const FormFields* filled,
                                 std::span<const std::string> missing,
                                 bool nothing_answered) const {
  HttpReply reply;
  reply.status = status;
  // The dereference relies on every name served from the folder having a content type.
  reply.content_type = *SurveyFolder::ContentType(name);
  reply.body =
      RenderRespondentPage(page.bytes, {.language = settings.language,
                                        .required = settings.required,
                                        .filled = filled,
                                        .missing = missing,
                                        .nothing_answered = nothing_answered})
          .With(SignFormKey(secret_, name, key));
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

HttpReply RespondentRoutes::Page(const RequestHead& head,
                                 const std::string& name) const {
  const std::shared_ptr<const PageFile> page = folder_.ReadPage(name);
  if (!page) return TextReply(404, "Not found.");
  const PageGate::State state = gate_.Get(name);
  const PageSettings& settings = state.settings;
  const std::string& title = page->structure.title;
  // A closed page shows no form and no file as written, even with `?as-written`.
  if (state.closed()) {
    return Reply(410, {.kind = ReplyKind::kClosed,
                       .title = title,
                       .language = settings.language});
  }
  if (settings.as_written || HasQueryPart(head.query, "as-written")) {
    // The file is sent as it stands, without rendering or a signed key, so posts from it come in
    // keyless.
    std::optional<OpenFile> file = folder_.Open(name);
    if (!file) return TextReply(404, "Not found.");
    HttpReply reply;
    reply.content_type = *SurveyFolder::ContentType(name);
    reply.file.emplace(std::move(*file));
    return reply;
  }
  const Browser browser = BrowserOf(head, name);
  // Kiosks ignore `?change`, as their visitors share one browser.
  if (!settings.kiosk && HasQueryPart(head.query, "change")) {
    return ChangeForm(name, page, settings, browser);
  }
  if (settings.one_per_browser && !settings.kiosk && browser.answered) {
    // Refused before the work, not after it.
    const std::string load = ChangeableLoad(browser, settings);
    return Reply(
        200, {.kind = ReplyKind::kAnswered,
              .title = title,
              .language = settings.language,
              .change_address = load.empty() ? std::string()
                                             : PageAddress(name) + "?change"});
  }
  HttpReply reply;
  reply.content_type = *SurveyFolder::ContentType(name);
  // A fresh load per request: each served form gets a new load id in its signed key.
  reply.body = Rendered(name, page, settings)
                   ->With(SignFormKey(secret_, name, NewKey(*page)));
  // No validators: a reload is a new load, never the old one revalidated.
  reply.headers.emplace_back("Cache-Control",
                             settings.kiosk ? "no-store" : "no-cache, private");
  return reply;
}

HttpReply RespondentRoutes::ChangeForm(
    const std::string& name, const std::shared_ptr<const PageFile>& page,
    const PageSettings& settings, const Browser& browser) const {
  const std::string load = ChangeableLoad(browser, settings);
  // Without a changeable load the store is not asked at all.
  const std::optional<StoredResponse> stored =
      load.empty() ? std::nullopt : store_.ResponseOfLoad(name, load);
  if (!stored) {
    return Reply(
        200, {.kind = ReplyKind::kChangeTooLate,
              .title = page->structure.title,
              .language = settings.language,
              .survey_address = settings.one_per_browser ? std::string()
                                                         : PageAddress(name)});
  }
  // The new key keeps the stored load id, so the post revises that response, and takes the page's
  // current version and time.
  return Form(name, *page, settings, {load, page->version, Now()}, 200,
              &stored->fields);
}

std::variant<HttpReply, NewResponse> RespondentRoutes::Receive(
    const RequestHead& head, const std::string& name, FormCharset charset,
    std::string_view body) const {
  const std::shared_ptr<const PageFile> page = folder_.ReadPage(name);
  if (!page) return TextReply(404, "Not found.");
  PostedForm form = DecodePostedForm(body, charset);
  switch (form.error) {
    case FormError::kTooManyFields:
      return TextReply(400, "The form has more than " +
                                std::to_string(kMaxFormFields) + " fields.");
    case FormError::kBrokenEncoding:
      return TextReply(400, "The form has broken percent-encoding.");
    case FormError::kNone:
      break;
  }
  // Taken out before any check, so neither the stored fields nor the stored body hold the key.
  PostedKey posted = TakeKey(form.fields, body);
  // A key that fails the check only makes its post keyless.
  const std::optional<FormKey> key =
      posted.text ? ReadFormKey(secret_, name, *posted.text) : std::nullopt;
  const std::string load = key ? key->load_id : std::string();
  // Only keyless posts get a fingerprint; keyed ones are told apart by their load id.
  const std::string fingerprint =
      load.empty() ? PostFingerprint(name, head.remote, posted.body)
                   : std::string();

  const PageGate::State state = gate_.Get(name);
  const PageSettings& settings = state.settings;
  const PageStructure& structure = page->structure;
  const Browser browser = BrowserOf(head, name);
  // A browser's own load is a change of its answers, not a second answer.
  const bool answered_before =
      settings.one_per_browser && !settings.kiosk && browser.answered &&
      (load.empty() || !browser.cookie || browser.cookie->load_id != load);
  if (state.closed() || answered_before) {
    // A resent post that was stored is answered as stored, though its own
    // storing closed the page or marked the browser.
    const bool stored =
        load.empty() ? store_.StoredRecently(fingerprint, Now()) : [&] {
          const auto kept = store_.ResponseOfLoad(name, load);
          return kept && kept->fields == form.fields;
        }();
    // The resent post gets the same thanks, and the same cookie, it got when first stored.
    if (stored) return Thanks(head, name, structure.title, settings, load);
    if (state.closed()) {
      return Reply(410, {.kind = ReplyKind::kClosed,
                         .title = structure.title,
                         .language = settings.language});
    }
    const std::string changeable = ChangeableLoad(browser, settings);
    return Reply(409, {.kind = ReplyKind::kAnswered,
                       .title = structure.title,
                       .language = settings.language,
                       .change_address = changeable.empty()
                                             ? std::string()
                                             : PageAddress(name) + "?change"});
  }
  // A browser sends at least the page's name, e-mail and submit fields;
  // a post with none of them is no answer to this page.
  if (std::none_of(form.fields.begin(), form.fields.end(),
                   [&](const FormField& field) {
                     return structure.RoleOf(field.name) != FieldRole::kOther;
                   })) {
    return TextReply(400, "The form has none of the page's fields.");
  }
  // Refused posts get the form back, filled in, under the same load.
  const FormKey form_key = key ? *key : NewKey(*page);
  if (!AnswersAnything(structure, form.fields)) {
    // Nothing answered is checked before the required questions, so an empty form gets that notice
    // rather than a list of every required question.
    return Form(name, *page, settings, form_key, 422, &form.fields, {}, true);
  }
  if (const std::vector<std::string> missing =
          Missing(structure, settings, form.fields);
      !missing.empty()) {
    return Form(name, *page, settings, form_key, 422, &form.fields, missing);
  }
  NewResponse response;
  // Both the id and received_at read the clock, each on its own call.
  response.id = NewTimeOrderedId(clock_.Now());
  response.page = name;
  response.received_at = IsoUtc(clock_.Now());
  // Text columns take only UTF-8 (PostgreSQL refuses the rest); the raw
  // body keeps its bytes.
  response.remote = ToValidUtf8(head.remote);
  response.user_agent = ToValidUtf8(head.user_agent);
  response.body = std::move(posted.body);
  // Empty for keyed posts; keyless ones are later found by it as repeats.
  response.fingerprint = fingerprint;
  response.load_id = load;
  response.fields = std::move(form.fields);
  DescribeResponse(structure, response);
  return response;
}

HttpReply RespondentRoutes::Thanks(const RequestHead& head,
                                   const std::string& name,
                                   std::string_view title,
                                   const PageSettings& settings,
                                   std::string_view load_id) const {
  const std::string address = PageAddress(name);
  // Changes are offered only when the post had a load id to change under.
  const bool changes =
      settings.allow_changes && !settings.kiosk && !load_id.empty();
  HttpReply reply =
      Reply(200, {.kind = ReplyKind::kThanks,
                  .title = title,
                  .language = settings.language,
                  .own_text = settings.thank_you,
                  .survey_address = settings.one_per_browser && !settings.kiosk
                                        ? std::string()
                                        : address,
                  .change_address = changes ? address + "?change" : "",
                  .kiosk = settings.kiosk});
  // A kiosk sets no cookie, so the next person at the same browser is not taken for one who
  // answered.
  if (settings.kiosk) {
    // The next person's empty form, after a moment to read the thanks.
    reply.headers.emplace_back("Refresh",
                               std::string(kKioskSeconds) + "; url=" + address);
    return reply;
  }
  // With neither rule in force the browser needs no cookie.
  if (!settings.one_per_browser && !changes) return reply;
  // One-per-browser pages mark the browser for a year; otherwise the cookie lasts just the change
  // window, so change_minutes 30 gives Max-Age=1800.
  const std::int64_t lifetime = settings.one_per_browser
                                    ? kAnsweredSeconds
                                    : settings.change_minutes * 60;
  reply.headers.emplace_back(
      "Set-Cookie",
      RespondentCookieName(name) + "=" +
          SignRespondentCookie(secret_, name, {std::string(load_id), Now()}) +
          "; Path=/; Max-Age=" + std::to_string(lifetime) +
          "; HttpOnly; SameSite=Lax" + (head.secure ? "; Secure" : ""));
  return reply;
}

HttpReply RespondentRoutes::Stored(const RequestHead& head,
                                   const std::string& name,
                                   std::string_view load_id,
                                   std::optional<AddOutcome> outcome) const {
  // No outcome means the commit failed, and the reply asks the browser to try again in five
  // seconds.
  if (!outcome) {
    // The database that could not commit may not answer for the language
    // either: then the words are English.
    std::string language;
    try {
      // On a StoreError the language stays empty, which RespondentWord takes as English.
      language = gate_.Get(name).settings.language;
    } catch (const StoreError&) {
    }
    HttpReply reply = TextReply(503, RespondentWord(Word::kNotSaved, language));
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
  }
  PageGate::State state = gate_.Get(name);
  const std::shared_ptr<const PageFile> page = folder_.ReadPage(name);
  // Receive read it, so it is there unless the page just went.
  const std::string title = page ? page->structure.title : "";
  switch (*outcome) {
    case AddOutcome::kClosed:
      // The store found the page closed though the cached settings did not, so the next request
      // reads them afresh.
      gate_.Forget(name);
      return Reply(410, {.kind = ReplyKind::kClosed,
                         .title = title,
                         .language = state.settings.language});
    case AddOutcome::kChangeRefused:
      return Reply(409, {.kind = ReplyKind::kChangeRefused,
                         .title = title,
                         .language = state.settings.language});
    case AddOutcome::kStored:
    case AddOutcome::kRevised:
    case AddOutcome::kRepeated:
      break;
  }
  // The page holds one more: its count is read again.
  if (state.settings.closes_after) gate_.Forget(name);
  return Thanks(head, name, title, state.settings, load_id);
}

}  // namespace pollwick

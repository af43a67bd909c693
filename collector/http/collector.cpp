/*
 * Routes each HTTP request of the survey server: Screen judges the head before any body is read,
 * Receive takes posted bodies, and Answer serves GET, HEAD, PUT and DELETE. Respondent pages and
 * folder files are public, while the folder index and everything under /results pass through
 * Admit. Admit checks lockouts, one-time codes, query tokens, bearer tokens and the results
 * cookie, and counts wrong tokens in ClientLimits. The work goes to RespondentRoutes,
 * ResultsRoutes, SettingsRoutes and the results builders, which share the store, clock and
 * PageGate set up in the constructor. The state that changes, the kept pages and the public URL,
 * sits behind its own mutexes.
 */
#include "collector/http/collector.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>

#include "collector/http/favicon.h"
#include "collector/http/page_gate.h"
#include "collector/http/respondent_routes.h"
#include "collector/http/results_routes.h"
#include "collector/http/settings_routes.h"
#include "collector/results/page_results.h"
#include "collector/results/question_counts.h"
#include "collector/results/results_csv.h"
#include "collector/results/results_files.h"
#include "collector/results/results_index.h"
#include "collector/results/results_json.h"
#include "collector/results/results_page.h"
#include "collector/results/results_query.h"
#include "collector/results/results_structure.h"
#include "collector/results/share_section.h"
#include "collector/results/web_text.h"
#include "collector/store/tallies.h"
#include "collector/survey/access_token.h"
#include "collector/survey/form_body.h"
#include "collector/survey/page_structure.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

HttpReply NotFound() { return TextReply(404, "Not found."); }

// A 405 reply carries Allow, naming every method that Answer lets through somewhere.
HttpReply NotAllowed() {
  HttpReply reply = TextReply(405, "Method not allowed.");
  reply.headers.emplace_back("Allow", "GET, HEAD, POST");
  return reply;
}

HttpReply UnreadCharset() {
  return TextReply(415,
                   "The answers must come in UTF-8, windows-1252 or "
                   "ISO-8859-1.");
}

// 429 for a client that must wait `wait` first.
HttpReply TooMany(std::string_view what, std::chrono::seconds wait) {
  // For "answers" and a 3-second wait, the body reads "Too many answers from your address; please
  // try again in 3 seconds." and Retry-After is "3".
  const std::string seconds = std::to_string(wait.count());
  HttpReply reply = TextReply(429, "Too many " + std::string(what) +
                                       " from your address; please try "
                                       "again in " +
                                       seconds + " seconds.");
  reply.headers.emplace_back("Retry-After", seconds);
  return reply;
}

HttpReply HtmlReply(std::string body) {
  HttpReply reply;
  reply.content_type = kHtml;
  reply.body = std::move(body);
  // Pages built from stored responses are marked no-store, so neither a browser nor a proxy keeps
  // a copy.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// The file name a path asks for: "/NAME" decoded, or nothing.
std::optional<std::string> FileName(std::string_view path) {
  // A path without the leading slash gives nothing and "/" gives an empty name; a failed
  // PercentDecode also gives nothing.
  if (!path.starts_with('/')) return std::nullopt;
  return PercentDecode(path.substr(1));
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The token of an "Authorization: Bearer TOKEN" header.
std::optional<std::string_view> BearerToken(std::string_view authorization) {
  constexpr std::string_view kBearer = "bearer ";
  // The scheme matches in any case and must be followed by at least one more character; "Bearer  "
  // yields a token trimmed to empty, which SameToken then judges.
  if (authorization.size() <= kBearer.size() ||
      Lower(authorization.substr(0, kBearer.size())) != kBearer) {
    return std::nullopt;
  }
  return TrimBlanks(authorization.substr(kBearer.size()));
}

bool IsFormType(std::string_view content_type) {
  // Parameters after ';', blanks and case are ignored, so "Application/X-WWW-Form-Urlencoded;
  // charset=utf-8" passes.
  return Lower(TrimBlanks(content_type.substr(0, content_type.find(';')))) ==
         kFormType;
}

// Adapts ResultsCsv to the BodyStream from which a CSV reply is pulled, one chunk per call to
// Next, until Next returns false.
class CsvStream : public BodyStream {
 public:
  CsvStream(ResponseStore& store, std::string page,
            const PageStructure& structure, const ResponseFilter& filter,
            ColumnValues values)
      : csv_(store, std::move(page), structure, filter, values) {}
  bool Next(std::string& out) override { return csv_.Next(out); }

 private:
  ResultsCsv csv_;
};

// A download named by the page's title (its file name when it has none):
// as typed for browsers that read RFC 5987, and a plain ASCII one for the
// rest. Nothing in either can end the header or lead into a folder.
std::string Attachment(const PageStructure& structure, std::string_view page,
                       std::string_view kind) {
  // A page without a title loses its last extension, so "feedback.html" becomes "feedback"; a name
  // with no dot stays whole.
  std::string name = structure.title.empty()
                         ? std::string(page.substr(0, page.rfind('.')))
                         : structure.title;
  for (char& c : name) {
    // Control bytes, DEL and both slashes become '_', so the name can neither end the header line
    // nor name a folder.
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' ||
        c == 0x7F) {
      c = '_';
    }
  }
  name += kind;
  std::string plain = name;
  for (char& c : plain) {
    // The plain name turns each byte of a multibyte character into its own '_', and turns quotes
    // too because it sits inside quotes; the full name survives in filename*.
    if (static_cast<unsigned char>(c) >= 0x80 || c == '"') c = '_';
  }
  std::string encoded;
  AppendPercentEncoded(encoded, name);
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

HttpReply Download(std::string_view content_type, std::string disposition) {
  // The body is left empty, and each caller attaches a stream, a file or a build.
  HttpReply reply;
  reply.content_type = content_type;
  reply.headers.emplace_back("Content-Disposition", std::move(disposition));
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

}  // namespace

std::optional<std::string_view> CookieValue(std::string_view header,
                                            std::string_view name) {
  // Pairs are split on ';' and trimmed, and the first whose name matches exactly, case included,
  // wins; pairs without '=' are skipped. For "a=1; t=xyz" and name "t" the result is "xyz".
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = TrimBlanks(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view()
                                           : header.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
  }
  return std::nullopt;
}

HttpReply TextReply(int status, std::string_view line) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = std::string(line) + "\n";
  return reply;
}

// The routes take settings_.token and settings_.time_zone from the member, not from the moved-from
// parameter. gate_ is dereferenced for settings_routes_ and respondents_, so it must be built
// before them. An empty form_secret falls back to the store's own.
Collector::Collector(const SurveyFolder& folder, CollectorSettings settings,
                     ResponseStore& store, Clock& clock, LogSink& log)
    : folder_(folder),
      settings_(std::move(settings)),
      store_(store),
      clock_(clock),
      routes_(std::make_unique<ResultsRoutes>(
          folder, settings_.token, settings_.time_zone, store, clock, log)),
      limits_(settings_.max_posts_per_minute),
      gate_(std::make_unique<PageGate>(store, clock, settings_.time_zone)),
      settings_routes_(std::make_unique<SettingsRoutes>(folder, settings_.token,
                                                        store, *gate_)),
      respondents_(std::make_unique<RespondentRoutes>(
          folder, store, clock, *gate_,
          settings_.form_secret.empty() ? store.FormSecret()
                                        : settings_.form_secret)),
      public_url_(settings_.public_url) {}

Collector::~Collector() = default;

std::optional<HttpReply> Collector::Screen(const RequestHead& head) const {
  const bool settings = SettingsRoutes::IsSettingsPath(head.path);
  // Settings and responses paths are checked for access before anything about the body, so a
  // client without the token learns only that it needs one.
  if (settings || ResultsRoutes::IsResponsesPath(head.path)) {
    if (auto refusal = Admit(head, true)) return refusal;
    // Responses requests get ResultsRoutes' own screening; settings posts must come from this
    // site.
    if (!settings) {
      if (auto refusal = routes_->Screen(head)) return refusal;
    } else if (FromOtherSite(head)) {
      return TextReply(403, "Another site's form cannot change settings.");
    }
    if (!IsFormType(head.content_type)) {
      return TextReply(415,
                       "The form must come as "
                       "application/x-www-form-urlencoded.");
    }
    // A missing Content-Length passes here; for pages, Receive checks the body by its real size.
    if (head.content_length && *head.content_length > settings_.max_body) {
      return TooLarge();
    }
    return std::nullopt;
  }
  const std::optional<std::string> name = FileName(head.path);
  // Anything that is not an existing page of the folder is refused here, before a post is counted.
  if (!name || !SurveyFolder::IsPageName(*name) || !folder_.Open(*name)) {
    // Only pages take answers; what is there but takes none is told so.
    const bool exists = name && !name->empty() && folder_.Open(*name);
    // "/" and /results take GET, so a post there gets 405 rather than 404, as a post to an
    // existing non-page file does; "/" is not opened because its name is empty.
    const bool ours = head.path == "/" || head.path.starts_with("/results");
    return exists || ours ? NotAllowed() : NotFound();
  }
  // The post is counted before its type and size are checked, so a post refused for either still
  // uses one of the client's minute.
  if (const auto wait = limits_.TakePost(head.remote, clock_.Now());
      wait.count() > 0) {
    return TooMany("answers", wait);
  }
  if (!IsFormType(head.content_type)) {
    return TextReply(415,
                     "The answers must come as "
                     "application/x-www-form-urlencoded.");
  }
  if (!FormCharsetOf(head.content_type)) return UnreadCharset();
  if (head.content_length && *head.content_length > settings_.max_body) {
    return TooLarge();
  }
  return std::nullopt;
}

HttpReply Collector::TooLarge() const {
  return TextReply(413, "The answers are larger than the limit of " +
                            std::to_string(settings_.max_body) + " bytes.");
}

std::variant<HttpReply, NewResponse> Collector::Receive(
    const RequestHead& head, std::string_view body) const {
  // Access is checked again here, against the lockout and the token as they stand once the body
  // has come.
  if (ResultsRoutes::IsResponsesPath(head.path)) {
    if (auto refusal = Admit(head, true)) return std::move(*refusal);
    return routes_->Receive(head, SessionOf(head), body);
  }
  if (SettingsRoutes::IsSettingsPath(head.path)) {
    if (auto refusal = Admit(head, true)) return std::move(*refusal);
    const ResultsSession session = SessionOf(head);
    return settings_routes_->Receive(head, SessionKey(session), body);
  }
  const std::optional<std::string> name = FileName(head.path);
  if (!name || !SurveyFolder::IsPageName(*name)) return NotFound();
  // The body is checked by its real size, for a body that came without a Content-Length.
  if (body.size() > settings_.max_body) return TooLarge();
  const std::optional<FormCharset> charset = FormCharsetOf(head.content_type);
  if (!charset) return UnreadCharset();
  auto received = respondents_->Receive(head, *name, *charset, body);
  // Only a response that was stored has its page's bytes kept; ReadPage gives null for a page gone
  // since it was read, and KeepPage ignores that.
  if (std::holds_alternative<NewResponse>(received)) {
    KeepPage(*name, folder_.ReadPage(*name));
  }
  return received;
}

// Stores a page's bytes only when they differ from what was last kept under its name. The first
// look compares shared pointers, so a page file already seen costs nothing. Otherwise the bytes
// are hashed outside the lock so that other requests do not wait, and a re-read file with the same
// bytes updates the kept pointer without storing again.
void Collector::KeepPage(const std::string& name,
                         const std::shared_ptr<const PageFile>& page) const {
  if (!page) return;  // gone since it was read
  {
    std::lock_guard lock(kept_mutex_);
    const auto kept = kept_.find(name);
    if (kept != kept_.end() && kept->second.page == page) return;
  }
  const std::size_t hash = std::hash<std::string_view>()(page->bytes);
  bool changed = true;
  {
    std::lock_guard lock(kept_mutex_);
    const auto kept = kept_.find(name);
    changed = kept == kept_.end() || kept->second.hash != hash;
  }
  if (changed) store_.KeepPage(name, page->bytes);
  std::lock_guard lock(kept_mutex_);
  kept_.insert_or_assign(name, KeptPage{page, hash});
}

HttpReply Collector::Stored(const RequestHead& head, std::string_view load_id,
                            std::optional<AddOutcome> outcome) const {
  // A path with no leading slash gives the page name "".
  return respondents_->Stored(head, FileName(head.path).value_or(""), load_id,
                              outcome);
}

std::string Collector::ClosingRule(std::string_view page) const {
  return gate_->ClosingRule(page);
}

// A token in the query is checked first, even beside a valid cookie, and a right one asks for a
// redirect that moves it into a cookie. A wrong query or bearer token is kWrongToken, which Admit
// counts as a guess. A stale or wrong cookie is only kDenied, so an expired cookie never adds to a
// lockout.
Collector::Access Collector::CheckAccess(const RequestHead& head) const {
  const std::string& token = settings_.token;
  if (const auto given = QueryValue(head.query, "token")) {
    return SameToken(*given, token) ? Access::kRedirect : Access::kWrongToken;
  }
  if (const auto bearer = BearerToken(head.authorization)) {
    return SameToken(*bearer, token) ? Access::kGranted : Access::kWrongToken;
  }
  if (const auto cookie = CookieValue(head.cookie, kTokenCookie)) {
    return ValidResultsCookie(*cookie, token, clock_.Now()) ? Access::kGranted
                                                            : Access::kDenied;
  }
  return Access::kDenied;
}

ResultsSession Collector::SessionOf(const RequestHead& head) {
  // Admitted by CheckAccess, which takes a bearer token before a cookie.
  if (BearerToken(head.authorization)) return {.bearer = true, .cookie = ""};
  // With no cookie, the session's cookie is empty.
  return {.bearer = false,
          .cookie =
              std::string(CookieValue(head.cookie, kTokenCookie).value_or(""))};
}

std::optional<HttpReply> Collector::Admit(const RequestHead& head,
                                          bool results) const {
  // Guesses at the token are limited, wherever it is checked.
  const auto now = clock_.Now();
  // The lockout is checked first, before one-time codes, so a locked-out client cannot go on
  // guessing them.
  if (const auto wait = limits_.LockedOut(head.remote, now); wait.count() > 0) {
    return TooMany("wrong tokens", wait);
  }
  constexpr std::string_view kOneTime = "/results/once/";
  // A one-time path is answered by its code alone, without looking at tokens or cookies.
  if (head.path.starts_with(kOneTime)) {
    return AnswerOneTime(head,
                         std::string_view(head.path).substr(kOneTime.size()));
  }
  const Access access = CheckAccess(head);
  // The count is made before the switch, so wrong tokens at the folder index count toward the
  // lockout as those at the results do.
  if (access == Access::kWrongToken) limits_.CountWrongToken(head.remote, now);
  switch (access) {
    case Access::kDenied:
    case Access::kWrongToken: {
      // The folder is listed to nobody else; the results say why not.
      if (!results) return NotFound();
      HttpReply reply = TextReply(401, "The results need the token.");
      reply.headers.emplace_back("WWW-Authenticate", "Bearer");
      return reply;
    }
    case Access::kRedirect: {
      // The token moves into a cookie and out of the address bar.
      std::string rest;
      // The redirect keeps the other query parts as they came: "/results/a.html?token=T&x=1" sends
      // the browser to "/results/a.html?x=1".
      for (const QueryPart& part : ReadQueryParts(head.query)) {
        if (part.name == "token") continue;
        rest += rest.empty() ? "?" : "&";
        rest += part.raw;
      }
      return WithResultsCookie(head, head.path + rest);
    }
    case Access::kGranted:
      return std::nullopt;
  }
  return std::nullopt;
}

HttpReply Collector::Answer(const RequestHead& head,
                            std::string_view body) const {
  const bool responses = ResultsRoutes::IsResponsesPath(head.path);
  const bool read = head.method == "GET" || head.method == "HEAD";
  const bool results =
      head.path == "/results" || head.path.starts_with("/results/");
  // Settings are changed by PUT, responses deleted by DELETE; nothing
  // else is.
  if (!read && !(responses && head.method == "DELETE") &&
      !(results && !responses && head.method == "PUT")) {
    return NotAllowed();
  }
  // The built-in icon is served only when the folder has none; otherwise the folder's file is
  // served below like any other.
  if (head.path == "/favicon.ico" && !folder_.Open("favicon.ico")) {
    HttpReply reply;
    reply.content_type = "image/x-icon";
    reply.body = FaviconBytes();
    reply.headers.emplace_back("Cache-Control", "max-age=86400");
    return reply;
  }
  // Pages and folder files are public and skip Admit; only "/" and /results need the token.
  if (head.path != "/" && !results) {
    const std::optional<std::string> name = FileName(head.path);
    if (name && SurveyFolder::IsPageName(*name)) {
      return respondents_->Page(head, *name);
    }
    std::optional<OpenFile> file = name ? folder_.Open(*name) : std::nullopt;
    if (!file) return NotFound();
    HttpReply reply;
    reply.content_type = *SurveyFolder::ContentType(*name);
    reply.file.emplace(std::move(*file));
    return reply;
  }
  // For "/" results is false, so a refusal there is a plain 404.
  if (auto refusal = Admit(head, results)) return std::move(*refusal);
  if (responses) return routes_->Answer(head, SessionOf(head));
  if (!results) {
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Surveys"
        "</title></head><body>\n<h1>Surveys</h1>\n<ul>\n";
    for (const std::string& page : folder_.PageNames()) {
      const std::string address = SurveyAddress("", page);
      // Page names are escaped with Html both in the links and in their text.
      out += "<li><a href=\"" + Html(address) + "\">" + Html(page) +
             "</a> (<a href=\"" + Html(ResultsAddress(page, "")) +
             "\">results</a>)</li>\n";
    }
    out += "</ul>\n</body></html>\n";
    return HtmlReply(std::move(out));
  }
  // "/results/" has 9 characters, so "/results/a.html" leaves "a.html"; "/results", with 8, leaves
  // "", the index.
  return AnswerResults(head,
                       std::string_view(head.path).substr(
                           std::min<std::size_t>(head.path.size(), 9)),
                       body);
}

std::string Collector::OneTimeResultsPath(std::string target) const {
  // The issued code maps back to `target` when AnswerOneTime redeems it.
  return "/results/once/" + one_time_.Issue(std::move(target), clock_.Now());
}

HttpReply Collector::AnswerOneTime(const RequestHead& head,
                                   std::string_view code) const {
  const std::optional<std::string> target =
      one_time_.Redeem(code, clock_.Now());
  if (!target) {
    // A code that was never ours is a guess, and counts as one.
    limits_.CountWrongToken(head.remote, clock_.Now());
    return TextReply(401,
                     "This address opens the results once, and only for a "
                     "short while; open them again from the window.");
  }
  // A good code sets the same cookie a token does and sends the browser on to its target.
  return WithResultsCookie(head, *target);
}

HttpReply Collector::WithResultsCookie(const RequestHead& head,
                                       const std::string& location) const {
  // 303 makes the browser follow with GET, whatever method brought it here.
  HttpReply reply = TextReply(303, "See " + location);
  reply.headers.emplace_back("Location", location);
  // Max-Age lets the browser drop it when we would refuse it; over HTTPS
  // it never travels in plain HTTP.
  reply.headers.emplace_back(
      "Set-Cookie", std::string(kTokenCookie) + "=" +
                        ResultsCookie(settings_.token,
                                      clock_.Now() + kResultsCookieLifetime) +
                        "; Path=/; Max-Age=" +
                        std::to_string(kResultsCookieLifetime.count()) +
                        "; HttpOnly; SameSite=Strict" +
                        (head.secure ? "; Secure" : ""));
  return reply;
}

HttpReply Collector::AnswerResults(const RequestHead& head,
                                   std::string_view rest,
                                   std::string_view body) const {
  const std::optional<std::string> name = PercentDecode(rest);
  // A rest that does not percent-decode is a 404.
  if (!name) return NotFound();
  if (const auto page = settings_routes_->PageOf(*name)) {
    // Settings addresses come first, and an empty page name from PageOf is a 404.
    if (page->empty()) return NotFound();
    return settings_routes_->Answer(head, *page, body);
  }
  // Outside settings, no PUT is taken.
  if (head.method == "PUT") return NotAllowed();
  if ("/results/" + *name == kShareScriptPath) {
    HttpReply reply;
    reply.content_type = "text/javascript; charset=utf-8";
    reply.body = ShareScript();
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
  }
  if (rest.empty()) {
    // Every page of the folder, with the pages that have responses but
    // are no longer there.
    std::map<std::string, IndexRow> pages;
    for (const std::string& page : folder_.PageNames()) {
      pages[page].summary.page = page;
    }
    // A page in the store but not in the folder still has an empty summary page when it is
    // reached, so it is marked removed: with the folder holding a.html and the store holding
    // a.html and b.html, only b.html is removed. The std::map lists the rows by name.
    for (PageSummary& summary : store_.Pages()) {
      IndexRow& row = pages[summary.page];
      row.removed = row.summary.page.empty();
      row.summary = std::move(summary);
    }
    std::vector<IndexRow> rows;
    for (auto& [name, row] : pages) rows.push_back(std::move(row));
    return HtmlReply(ResultsIndexHtml(rows, settings_.time_zone));
  }
  for (const std::string_view kind : {".csv", ".json", ".xlsx", ".sav"}) {
    // "a.csv" tries "a.htm", then "a.html", and takes the first that has a results structure; a
    // download matching neither is a 404. Names without one of these endings are pages.
    if (!name->ends_with(kind)) continue;
    const std::string base = name->substr(0, name->size() - kind.size());
    for (const char* suffix : {".htm", ".html"}) {
      if (ReadResultsStructure(folder_, store_, base + suffix)) {
        return PageResultsReply(head, base + suffix, kind);
      }
    }
    return NotFound();
  }
  return PageResultsReply(head, *name, "");
}

HttpReply Collector::PageResultsReply(const RequestHead& head,
                                      const std::string& page,
                                      std::string_view kind) const {
  const auto kept = ReadResultsStructure(folder_, store_, page);
  if (!kept) return NotFound();
  // The shared pointer keeps the structure alive for the build, which may run after this call
  // returns.
  const std::shared_ptr<const PageStructure> shared = kept->structure;
  const PageStructure& structure = *shared;
  ResultsQuery query;
  try {
    query = ReadResultsQuery(head.query);
  } catch (const BadResultsQuery& misuse) {
    return TextReply(400, misuse.what());
  }
  const ResultsTimeZone& zone = settings_.time_zone;
  // Every results address of a page covers the responses its query's
  // filter keeps.
  const ResponseFilter filter = query.Filter(zone);
  const ColumnValues values =
      query.codes ? ColumnValues::kCodes : ColumnValues::kLabels;
  if (kind == ".csv") {
    HttpReply reply =
        Download("text/csv; charset=utf-8", Attachment(structure, page, kind));
    // The CSV is streamed from the store as the client reads it, not built first.
    reply.stream =
        std::make_unique<CsvStream>(store_, page, structure, filter, values);
    return reply;
  }
  if (kind == ".xlsx" || kind == ".sav") {
    // Built on a thread of the server's builds (reply_builds.h).
    HttpReply reply;
    // The build copies the page, structure, filter and values it needs but reaches the store
    // through this, so the Collector must outlive every build; `stop` lets the server cancel it.
    reply.build = [this, page, shared, filter, values,
                   xlsx = kind == ".xlsx"](std::stop_token stop) {
      HttpReply built =
          Download(xlsx ? "application/vnd.openxmlformats-officedocument."
                          "spreadsheetml.sheet"
                        : "application/x-spss-sav",
                   Attachment(*shared, page, xlsx ? ".xlsx" : ".sav"));
      built.file.emplace(
          xlsx ? BuildResultsXlsx(store_, page, *shared, filter, values, stop)
               : BuildResultsSav(store_, page, *shared, filter, stop));
      return built;
    };
    return reply;
  }
  if (kind == ".json") {
    HttpReply reply;
    reply.content_type = "application/json";
    reply.body = ResultsJson(page, structure,
                             CountPage(store_, page, structure, filter));
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
  }
  // The HTML page counts only what the query asks for, through ResultsCountRequest.
  const FilteredCounts counts =
      store_.Count(page, filter, ResultsCountRequest(structure, query));
  // A page that is gone takes no answers: it has no settings to show.
  std::optional<SettingsForm> form;
  if (!kept->removed) {
    // The form's token is made from the results token and this request's session key.
    form = SettingsForm{store_.Settings(page), store_.Notify(page),
                        ResultsAddress(page, "/settings"),
                        FormToken(settings_.token, SessionKey(SessionOf(head))),
                        gate_->ClosingRule(page)};
  }
  return HtmlReply(
      ResultsPageHtml({page, structure, kept->removed, counts, query, zone,
                       ReadTextListings(store_, page, structure, query, filter),
                       form ? &*form : nullptr, SurveyAddressFor(head, page)}));
}

std::string Collector::SurveyAddressFor(const RequestHead& head,
                                        std::string_view page) const {
  {
    std::lock_guard lock(public_url_mutex_);
    // A public URL that has been set wins over the request's Host.
    if (!public_url_.empty()) return SurveyAddress(public_url_, page);
  }
  // The Host the owner's browser asked for: respondents reach the same
  // server, unless a proxy stands between (--public-url).
  if (head.host.empty()) return "";
  // The scheme follows head.secure, and the host is the one the request named.
  return SurveyAddress((head.secure ? "https://" : "http://") + head.host,
                       page);
}

void Collector::SetPublicUrl(std::string url) {
  // The URL is set under the same mutex SurveyAddressFor reads it under, so it can change while
  // results pages are being built.
  std::lock_guard lock(public_url_mutex_);
  public_url_ = std::move(url);
}

}  // namespace pollwick

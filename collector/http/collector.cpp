#include "collector/http/collector.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

#include "collector/http/page_gate.h"
#include "collector/http/settings_routes.h"
#include "collector/results/page_results.h"
#include "collector/results/results_csv.h"
#include "collector/results/web_text.h"
#include "collector/store/response_id.h"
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
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// One name=value piece of a query string, raw and decoded.
struct QueryPart {
  std::string_view raw;
  std::string name, value;
};

std::vector<QueryPart> ReadQuery(std::string_view query) {
  std::vector<QueryPart> parts;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view raw = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view()
                                          : query.substr(end + 1);
    if (raw.empty()) continue;
    std::string plain(raw);
    std::replace(plain.begin(), plain.end(), '+', ' ');
    const std::size_t equals = plain.find('=');
    parts.push_back(
        {raw, PercentDecode(plain.substr(0, equals)).value_or(""),
         equals == std::string::npos
             ? ""
             : PercentDecode(plain.substr(equals + 1)).value_or("")});
  }
  return parts;
}

std::optional<std::string> QueryValue(std::string_view query,
                                      std::string_view name) {
  for (const QueryPart& part : ReadQuery(query)) {
    if (part.name == name) return part.value;
  }
  return std::nullopt;
}

// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> CookieValue(std::string_view header,
                                            std::string_view name) {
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

// The file name a path asks for: "/NAME" decoded, or nothing.
std::optional<std::string> FileName(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  return PercentDecode(path.substr(1));
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IsFormType(std::string_view content_type) {
  return Lower(TrimBlanks(content_type.substr(0, content_type.find(';')))) ==
         kFormType;
}

// The number in `text`, or `fallback` when it is none.
std::int64_t NumberOr(const std::optional<std::string>& text,
                      std::int64_t fallback) {
  if (!text || text->empty() || text->size() > 18) return fallback;
  std::int64_t number = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return fallback;
    number = number * 10 + (c - '0');
  }
  return number;
}

class CsvStream : public BodyStream {
 public:
  CsvStream(ResponseStore& store, std::string page,
            const PageStructure& structure)
      : csv_(store, std::move(page), structure) {}
  bool Next(std::string& out) override { return csv_.Next(out); }

 private:
  ResultsCsv csv_;
};

}  // namespace

HttpReply TextReply(int status, std::string_view line) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = std::string(line) + "\n";
  return reply;
}

Collector::Collector(const SurveyFolder& folder, CollectorSettings settings,
                     ResponseStore& store, Clock& clock)
    : folder_(folder),
      settings_(std::move(settings)),
      store_(store),
      clock_(clock),
      limits_(settings_.max_posts_per_minute),
      gate_(std::make_unique<PageGate>(store, clock, cctz::local_time_zone())),
      settings_routes_(
          std::make_unique<SettingsRoutes>(folder, store, *gate_)) {}

Collector::~Collector() = default;

std::optional<HttpReply> Collector::Screen(const RequestHead& head) const {
  const std::optional<std::string> name = FileName(head.path);
  if (!name || !SurveyFolder::IsPageName(*name) || !folder_.Open(*name)) {
    // Only pages take answers; what is there but takes none is told so.
    const bool exists = name && !name->empty() && folder_.Open(*name);
    const bool ours = head.path == "/" || head.path.starts_with("/results");
    return exists || ours ? NotAllowed() : NotFound();
  }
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
  const std::optional<std::string> name = FileName(head.path);
  const auto page = name ? folder_.ReadStructure(*name) : nullptr;
  if (!page) return NotFound();
  if (body.size() > settings_.max_body) return TooLarge();
  const std::optional<FormCharset> charset = FormCharsetOf(head.content_type);
  if (!charset) return UnreadCharset();
  if (auto refusal = gate_->RefusePost(
          *name, page->title,
          CookieValue(head.cookie, PageGate::AnsweredCookie(*name))
              .has_value())) {
    return std::move(*refusal);
  }
  PostedForm form = DecodePostedForm(body, *charset);
  switch (form.error) {
    case FormError::kTooManyFields:
      return TextReply(400, "The form has more than " +
                                std::to_string(kMaxFormFields) + " fields.");
    case FormError::kBrokenEncoding:
      return TextReply(400, "The form has broken percent-encoding.");
    case FormError::kNone:
      break;
  }
  KeepPage(*name, page);
  const PageStructure& structure = *page;
  // A browser sends at least the page's name, e-mail and submit fields;
  // a post with none of them holds no answer, and would lower every
  // percentage of the results.
  if (std::none_of(form.fields.begin(), form.fields.end(),
                   [&](const FormField& field) {
                     return structure.RoleOf(field.name) != FieldRole::kOther;
                   })) {
    return TextReply(400, "The form has none of the page's fields.");
  }
  NewResponse response;
  response.id = NewResponseId(clock_.Now());
  response.page = *name;
  response.received_at = IsoUtc(clock_.Now());
  // Text columns take only UTF-8 (PostgreSQL refuses the rest); the raw
  // body keeps its bytes.
  response.remote = ToValidUtf8(head.remote);
  response.user_agent = ToValidUtf8(head.user_agent);
  response.body = std::string(body);
  response.fingerprint = PageGate::Fingerprint(*name, head.remote, body);
  response.fields = std::move(form.fields);
  DescribeResponse(structure, response);
  return response;
}

void Collector::KeepPage(
    const std::string& name,
    const std::shared_ptr<const PageStructure>& structure) const {
  {
    std::lock_guard lock(kept_mutex_);
    const auto kept = kept_.find(name);
    if (kept != kept_.end() && kept->second.structure == structure) return;
  }
  const std::optional<OpenFile> file = folder_.Open(name);
  if (!file) return;  // gone since its structure was read
  const std::string bytes = ReadAll(*file);
  const std::size_t hash = std::hash<std::string_view>()(bytes);
  bool changed = true;
  {
    std::lock_guard lock(kept_mutex_);
    const auto kept = kept_.find(name);
    changed = kept == kept_.end() || kept->second.hash != hash;
  }
  if (changed) store_.KeepPage(name, bytes);
  std::lock_guard lock(kept_mutex_);
  kept_.insert_or_assign(name, KeptPage{structure, hash});
}

HttpReply Collector::Stored(const RequestHead& head,
                            std::optional<AddOutcome> outcome) const {
  if (!outcome) {
    HttpReply reply = TextReply(
        503, "The answers could not be saved; please send them again.");
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
  }
  // Receive read it, so it is there unless the page just went.
  const std::string name = FileName(head.path).value_or("");
  const auto page = folder_.ReadStructure(name);
  return gate_->Reply(name, page ? page->title : "", *outcome, head.secure);
}

std::optional<HttpReply> Collector::RefuseClosed(
    const std::string& name) const {
  if (!SurveyFolder::IsPageName(name)) return std::nullopt;
  const auto page = folder_.ReadStructure(name);
  if (!page) return std::nullopt;
  return gate_->RefuseClosed(name, page->title);
}

Collector::Access Collector::CheckAccess(const RequestHead& head) const {
  const std::string& token = settings_.token;
  if (const auto given = QueryValue(head.query, "token")) {
    return SameToken(*given, token) ? Access::kRedirect : Access::kWrongToken;
  }
  constexpr std::string_view kBearer = "Bearer ";
  if (head.authorization.size() > kBearer.size() &&
      Lower(head.authorization.substr(0, kBearer.size())) == "bearer ") {
    return SameToken(
               TrimBlanks(
                   std::string_view(head.authorization).substr(kBearer.size())),
               token)
               ? Access::kGranted
               : Access::kWrongToken;
  }
  if (const auto cookie = CookieValue(head.cookie, kTokenCookie)) {
    return ValidResultsCookie(*cookie, token, clock_.Now()) ? Access::kGranted
                                                            : Access::kDenied;
  }
  return Access::kDenied;
}

HttpReply Collector::Answer(const RequestHead& head,
                            std::string_view body) const {
  const bool results =
      head.path == "/results" || head.path.starts_with("/results/");
  // Settings are changed by PUT; nothing else is.
  if (head.method != "GET" && head.method != "HEAD" &&
      !(head.method == "PUT" && results)) {
    return NotAllowed();
  }
  if (head.path != "/" && !results) {
    const std::optional<std::string> name = FileName(head.path);
    std::optional<OpenFile> file = name ? folder_.Open(*name) : std::nullopt;
    if (!file) return NotFound();
    if (auto closed = RefuseClosed(*name)) return std::move(*closed);
    HttpReply reply;
    reply.content_type = *SurveyFolder::ContentType(*name);
    reply.file.emplace(std::move(*file));
    return reply;
  }

  // Guesses at the token are limited, wherever it is checked.
  const auto now = clock_.Now();
  if (const auto wait = limits_.LockedOut(head.remote, now); wait.count() > 0) {
    return TooMany("wrong tokens", wait);
  }
  const Access access = CheckAccess(head);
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
      std::string location = head.path;
      std::string rest;
      for (const QueryPart& part : ReadQuery(head.query)) {
        if (part.name == "token") continue;
        rest += rest.empty() ? "?" : "&";
        rest += part.raw;
      }
      HttpReply reply = TextReply(303, "See " + location + rest);
      reply.headers.emplace_back("Location", location + rest);
      // Max-Age lets the browser drop it when we would refuse it; over
      // HTTPS it never travels in plain HTTP.
      reply.headers.emplace_back(
          "Set-Cookie",
          std::string(kTokenCookie) + "=" +
              ResultsCookie(settings_.token,
                            clock_.Now() + kResultsCookieLifetime) +
              "; Path=/; Max-Age=" +
              std::to_string(kResultsCookieLifetime.count()) +
              "; HttpOnly; SameSite=Strict" + (head.secure ? "; Secure" : ""));
      return reply;
    }
    case Access::kGranted:
      break;
  }
  if (!results) {
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Surveys"
        "</title></head><body>\n<h1>Surveys</h1>\n<ul>\n";
    for (const std::string& page : folder_.PageNames()) {
      std::string address = "/";
      AppendPercentEncoded(address, page);
      out += "<li><a href=\"" + Html(address) + "\">" + Html(page) +
             "</a> (<a href=\"" + Html(ResultsAddress(page, "")) +
             "\">results</a>)</li>\n";
    }
    out += "</ul>\n</body></html>\n";
    return HtmlReply(std::move(out));
  }
  return AnswerResults(head,
                       std::string_view(head.path).substr(
                           std::min<std::size_t>(head.path.size(), 9)),
                       body);
}

HttpReply Collector::AnswerResults(const RequestHead& head,
                                   std::string_view rest,
                                   std::string_view body) const {
  const std::optional<std::string> name = PercentDecode(rest);
  if (!name) return NotFound();
  if (const auto page = settings_routes_->PageOf(*name)) {
    if (page->empty()) return NotFound();
    return settings_routes_->Answer(head, *page, body);
  }
  if (head.method == "PUT") return NotAllowed();
  if (rest.empty()) {
    // Every page of the folder, with the pages that have responses but
    // are no longer there.
    std::map<std::string, PageSummary> pages;
    for (const std::string& page : folder_.PageNames()) {
      pages[page].page = page;
    }
    for (PageSummary& summary : store_.Pages()) {
      pages[summary.page] = std::move(summary);
    }
    std::vector<PageSummary> rows;
    for (auto& [name, summary] : pages) rows.push_back(std::move(summary));
    return HtmlReply(ResultsIndexHtml(rows));
  }
  for (const std::string_view kind : {".csv", ".json"}) {
    if (!name->ends_with(kind)) continue;
    const std::string base = name->substr(0, name->size() - kind.size());
    for (const char* suffix : {".htm", ".html"}) {
      if (folder_.Open(base + suffix)) {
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
  const auto kept = folder_.ReadStructure(page);
  if (!kept) return NotFound();
  const PageStructure& structure = *kept;
  if (kind == ".csv") {
    HttpReply reply;
    reply.content_type = "text/csv; charset=utf-8";
    // The name as typed for browsers that read RFC 5987, a plain one for
    // the rest; nothing in either can end the header.
    std::string encoded;
    AppendPercentEncoded(encoded, page.substr(0, page.rfind('.')) + ".csv");
    reply.headers.emplace_back(
        "Content-Disposition",
        "attachment; filename=\"results.csv\"; filename*=UTF-8''" + encoded);
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.stream = std::make_unique<CsvStream>(store_, page, structure);
    return reply;
  }
  PageResults results{page, structure, store_.Summary(page),
                      store_.Tallies(page)};
  if (kind == ".json") {
    HttpReply reply;
    reply.content_type = "application/json";
    reply.body = ResultsJson(results);
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
  }
  ResultsListings listings;
  constexpr std::int64_t kNewest = std::numeric_limits<std::int64_t>::max();
  const int limit = ResultsListings::kPerPage;
  listings.field = QueryValue(head.query, "list").value_or("");
  const std::int64_t before =
      NumberOr(QueryValue(head.query, "before"), kNewest);
  if (listings.field.empty() || listings.field == kRespondentsListing) {
    listings.respondents = store_.ResponsesBefore(page, {}, before, limit);
  }
  for (const PageQuestion& question : structure.questions) {
    for (const std::string& field : question.text_fields) {
      if (listings.field.empty() || listings.field == field) {
        listings.texts[field] =
            store_.TextsBefore(page, field, {}, before, limit);
      }
    }
  }
  return HtmlReply(ResultsHtml(results, listings));
}

}  // namespace pollwick

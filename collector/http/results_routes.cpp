/*
 * Serves the results pages under "/results/PAGE/responses": the list, a JSON stream of it, one
 * response's page, and the deletion of one response or of many. ReadTarget turns the path into a
 * Target and FindPage finds the page file; Route then handles GET, HEAD and DELETE, while Receive
 * handles the posted delete forms. Screen judges a post by its head alone. A posted form must
 * carry the form token made from token_ and the session's key. Deleting many needs a filter and
 * takes two steps: a confirmation page counts the matches up to the newest seq ("through"), and
 * the post counts again and deletes only if that count is unchanged and within kMostDeletedAtOnce.
 */
#include "collector/http/results_routes.h"

#include <strings.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "collector/results/response_pages.h"
#include "collector/results/results_query.h"
#include "collector/results/results_structure.h"
#include "collector/survey/access_token.h"
#include "collector/survey/form_body.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// The largest seq, used as the "before" bound that starts a walk at the newest response.
constexpr std::int64_t kNewest = std::numeric_limits<std::int64_t>::max();
// Responses read or deleted at a time when deleting many.
constexpr int kBatch = 500;

HttpReply NotFound() { return TextReply(404, "Not found."); }

HttpReply Forbidden(std::string_view why) { return TextReply(403, why); }

// Every results page is sent "no-store", so a response's answers are not kept by the browser or
// caches.
HttpReply Html(std::string body) {
  HttpReply reply;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = std::move(body);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// A page that asks before deleting: never inside another site's frame,
// where a click could be stolen.
HttpReply Confirmation(std::string body) {
  HttpReply reply = Html(std::move(body));
  reply.headers.emplace_back("X-Frame-Options", "DENY");
  reply.headers.emplace_back("Content-Security-Policy",
                             "frame-ancestors 'none'");
  return reply;
}

// A 303 makes the browser follow a delete post with a GET of the list, so a reload of it does not
// post the delete again.
HttpReply SeeOther(std::string location) {
  HttpReply reply = TextReply(303, "See " + location);
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// ASCII letters in either case, as header values compare.
bool SameWord(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp reads only a.size() bytes, which both views hold.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// What the path asks for: "/results/PAGE/responses" and what follows.
struct ResultsRoutes::Target {
  std::string base;     // PAGE, decoded
  bool json = false;    // ".../responses.json"
  std::string id;       // ".../responses/ID"; empty for the list
  bool remove = false;  // ".../delete"
};

struct ResultsRoutes::Page {
  std::string name;  // the file name
  std::shared_ptr<const PageStructure> structure;
};

struct ResultsRoutes::Filter {
  ResultsQuery query;  // where, from, to and q: no paging
  ResponseFilter filter;
  // Paging of the list: before or after this seq.
  std::optional<std::int64_t> before, after;
  // Paging alone does not count, so deleting many is refused unless a filter or a search narrows
  // the responses.
  bool Active() const { return query.HasFilter() || !query.search.empty(); }
};

namespace {

// The segments of `path` after "/results/", undecoded.
std::vector<std::string_view> Segments(std::string_view path) {
  // For example, "/results/poll/responses/abc" gives "poll", "responses" and "abc". A trailing
  // slash adds an empty last segment. A path outside "/results/" gives no segments.
  std::vector<std::string_view> segments;
  constexpr std::string_view kResults = "/results/";
  if (!path.starts_with(kResults)) return segments;
  path.remove_prefix(kResults.size());
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Streams `/results/PAGE/responses.json`, newest first, a batch at a time.
class JsonList : public BodyStream {
 public:
  JsonList(ResponseStore& store, std::string page, ResponseFilter filter)
      : store_(store), page_(std::move(page)), filter_(std::move(filter)) {}
  // Each call appends one batch to `out`. The first call also opens the array, and the call after
  // the array closes returns false. For 1000 responses, two calls give 500 each, a third reads an
  // empty batch and writes only "\n]\n", and a fourth ends the stream.
  bool Next(std::string& out) override {
    if (done_) return false;
    if (!started_) out += "[";
    const std::vector<StoredResponse> batch =
        store_.ResponsesBefore(page_, filter_, before_, kBatch);
    for (const StoredResponse& response : batch) {
      out += started_ ? ",\n" : "\n";
      started_ = true;
      out += ResponseJson(response);
    }
    started_ = true;
    if (batch.size() < static_cast<std::size_t>(kBatch)) {
      out += "\n]\n";
      done_ = true;
    } else {
      // The next call continues from the oldest seq of this batch.
      before_ = batch.back().seq;
    }
    return true;
  }

 private:
  ResponseStore& store_;
  const std::string page_;
  const ResponseFilter filter_;
  std::int64_t before_ = kNewest;
  bool started_ = false;  // the "[" is out
  bool done_ = false;
};

}  // namespace

ResultsRoutes::ResultsRoutes(const SurveyFolder& folder, std::string token,
                             ResultsTimeZone zone, ResponseStore& store,
                             Clock& clock, LogSink& log)
    : folder_(folder),
      token_(std::move(token)),
      zone_(std::move(zone)),
      store_(store),
      clock_(clock),
      log_(log) {}

// Only the second segment is looked at; the rest of the path is checked by ReadTarget.
bool ResultsRoutes::IsResponsesPath(std::string_view path) {
  const std::vector<std::string_view> segments = Segments(path);
  return segments.size() >= 2 &&
         (segments[1] == "responses" || segments[1] == "responses.json");
}

std::optional<ResultsRoutes::Target> ResultsRoutes::ReadTarget(
    std::string_view path) {
  const std::vector<std::string_view> segments = Segments(path);
  // The segments are PAGE, "responses" or "responses.json", and then an ID, "delete", or an ID
  // followed by "delete".
  if (segments.size() < 2 || segments.size() > 4) return std::nullopt;
  Target target;
  const std::optional<std::string> base = PercentDecode(segments[0]);
  // A page name that fails to decode, or is empty, matches nothing.
  if (!base || base->empty()) return std::nullopt;
  target.base = *base;
  target.json = segments[1] == "responses.json";
  if (target.json) {
    // The JSON form exists only for the whole list, never for one response or a delete page.
    return segments.size() == 2 ? std::optional(target) : std::nullopt;
  }
  if (segments[1] != "responses") return std::nullopt;
  // A third segment of "delete" means deleting many, so "delete" is also refused as an ID below.
  if (segments.size() == 3 && segments[2] == "delete") {
    target.remove = true;
    return target;
  }
  if (segments.size() >= 3) {
    if (!IsUrlSafeToken(segments[2]) || segments[2] == "delete") {
      return std::nullopt;
    }
    target.id = segments[2];
  }
  if (segments.size() == 4) {
    if (segments[3] != "delete") return std::nullopt;
    target.remove = true;
  }
  return target;
}

// The Allow header follows the target: delete pages take POST, a single response takes DELETE, and
// the list takes only reads.
HttpReply ResultsRoutes::NotAllowed(const Target& target) {
  HttpReply reply = TextReply(405, "Method not allowed.");
  reply.headers.emplace_back("Allow", target.remove ? "GET, HEAD, POST"
                                      : target.id.empty()
                                          ? "GET, HEAD"
                                          : "GET, HEAD, DELETE");
  return reply;
}

std::optional<ResultsRoutes::Page> ResultsRoutes::FindPage(
    std::string_view base) const {
  // ".htm" is tried first, so when both files exist the ".htm" page is the one served.
  for (const char* suffix : {".htm", ".html"}) {
    std::string name = std::string(base) + suffix;
    if (auto found = ReadResultsStructure(folder_, store_, name)) {
      return Page{std::move(name), std::move(found->structure)};
    }
  }
  return std::nullopt;
}

std::vector<StoredResponse> ResultsRoutes::Older(const Page& page,
                                                 const Filter& filter,
                                                 std::int64_t before,
                                                 int limit) const {
  return store_.ResponsesBefore(page.name, filter.filter, before, limit);
}

// A malformed filter or paging value in the query becomes a 400 with its message instead of
// escaping the route.
HttpReply ResultsRoutes::Answer(const RequestHead& head,
                                const ResultsSession& session) const {
  try {
    return Route(head, session);
  } catch (const BadResultsQuery& bad) {
    return TextReply(400, bad.what());
  }
}

HttpReply ResultsRoutes::Route(const RequestHead& head,
                               const ResultsSession& session) const {
  const std::optional<Target> target = ReadTarget(head.path);
  if (!target) return NotFound();
  const std::optional<Page> page = FindPage(target->base);
  if (!page) return NotFound();
  const bool one = !target->id.empty();
  if (head.method == "DELETE") {
    // DELETE is allowed only at a single response's own address, not at its confirmation page or
    // at the list.
    if (!one || target->remove) return NotAllowed(*target);
    // Only a bearer session may DELETE. A cookie session deletes through the confirmation forms,
    // which carry a form token.
    if (!session.bearer) {
      return Forbidden(
          "DELETE needs the bearer token; the results pages delete "
          "through their forms.");
    }
    // by_form is false, so success is a bare 204 rather than a redirect.
    return DeleteOne(*target, *page, false);
  }
  if (target->json) return ListJson(head, *page);
  if (!one) {
    return target->remove ? ConfirmMany(head, *page, session)
                          : List(head, *page);
  }
  return target->remove ? ConfirmOne(*target, *page, session)
                        : One(*target, *page);
}

// Returns the refusal for a post, or nothing when it may go on: the path must name a delete page,
// and the request must not come from another site.
std::optional<HttpReply> ResultsRoutes::Screen(const RequestHead& head) const {
  const std::optional<Target> target = ReadTarget(head.path);
  if (!target) return NotFound();
  if (!target->remove) return NotAllowed(*target);
  if (FromOtherSite(head)) {
    return Forbidden("Another site's form cannot delete responses.");
  }
  return std::nullopt;
}

HttpReply ResultsRoutes::Receive(const RequestHead& head,
                                 const ResultsSession& session,
                                 std::string_view body) const {
  const std::optional<Target> target = ReadTarget(head.path);
  if (!target) return NotFound();
  if (!target->remove) return NotAllowed(*target);
  // The delete forms are always decoded as UTF-8.
  const PostedForm form = DecodePostedForm(body, FormCharset::kUtf8);
  // The token is bound to the session's key, so a form from an earlier session or from another
  // site is refused before anything is looked up.
  if (!ValidFormToken(PostedField(form.fields, "form_token").value_or(""),
                      token_, SessionKey(session))) {
    return Forbidden(
        "The form is not one of ours, or is from an earlier session; "
        "nothing was deleted. Open the page again.");
  }
  const std::optional<Page> page = FindPage(target->base);
  if (!page) return NotFound();
  if (!target->id.empty()) return DeleteOne(*target, *page, true);
  try {
    return DeleteMany(head, *page, form.fields);
  } catch (const BadResultsQuery& bad) {
    return TextReply(400, bad.what());
  }
}

// The query keeps only the filter and the search, and paging is held apart, so the confirmation
// and the deletion see the same filter whatever page of the list they came from.
ResultsRoutes::Filter ResultsRoutes::ReadFilter(const RequestHead& head) const {
  const ResultsQuery read = ReadResultsQuery(head.query);
  Filter filter;
  filter.query = read.FilterOnly();
  filter.query.search = read.search;
  filter.filter = filter.query.Filter(zone_);
  filter.before = read.before;
  filter.after = read.after;
  return filter;
}

HttpReply ResultsRoutes::List(const RequestHead& head, const Page& page) const {
  const Filter filter = ReadFilter(head);
  constexpr int kPerPage = ResponsesList::kPerPage;
  ResponsesList list;
  list.filter = filter.query;
  // One row more than a page is asked for, to tell whether newer rows remain. With 51 rows for a
  // page of 50, the 51st is dropped, the newest kept row becomes the "newer" bound, and the rows
  // are reversed so the newest comes first.
  if (filter.after) {
    // Newer than `after`: read oldest first, shown newest first.
    list.rows = store_.ResponsesAfter(page.name, filter.filter, *filter.after,
                                      kPerPage + 1);
    if (list.rows.size() > static_cast<std::size_t>(kPerPage)) {
      list.rows.pop_back();
      list.newer_after = list.rows.back().seq;
    }
    std::reverse(list.rows.begin(), list.rows.end());
    if (!list.rows.empty()) list.older_before = list.rows.back().seq;
  } else {
    // The same extra row here tells that older rows remain, and the oldest row kept becomes the
    // "older" bound.
    list.rows =
        Older(page, filter, filter.before.value_or(kNewest), kPerPage + 1);
    if (list.rows.size() > static_cast<std::size_t>(kPerPage)) {
      list.rows.pop_back();
      list.older_before = list.rows.back().seq;
    }
    // A "newer" link appears only once the list has been paged back; the first page has none.
    if (filter.before && !list.rows.empty()) {
      list.newer_after = list.rows.front().seq;
    }
  }
  if (filter.Active()) {
    // When the first part of the list holds them all, a search needs no
    // second walk to count them.
    const bool whole = !filter.before && !filter.after && !list.older_before;
    list.matching = whole ? static_cast<std::int64_t>(list.rows.size())
                          : CountMatching(page, filter);
  }
  // The count comes from the redirect after a deletion; a missing or malformed value shows as 0.
  list.deleted =
      ParseNumber<std::int64_t>(QueryValue(head.query, "deleted").value_or(""))
          .value_or(0);
  return Html(ResponsesListHtml(PageOf(page), list));
}

std::int64_t ResultsRoutes::CountMatching(const Page& page,
                                          const Filter& filter) const {
  // The counters answer at once, but know nothing of the search.
  if (filter.filter.search.empty()) {
    return store_.Count(page.name, filter.filter, CountRequest{}).responses;
  }
  // MatchingIds stops at one past kMostDeletedAtOnce, so a search's count never goes above that.
  return static_cast<std::int64_t>(MatchingIds(page, filter, kNewest).size());
}

std::vector<std::string> ResultsRoutes::MatchingIds(const Page& page,
                                                    const Filter& filter,
                                                    std::int64_t before) const {
  // One past the most, to tell that there are more.
  constexpr auto kEnough = static_cast<std::size_t>(kMostDeletedAtOnce + 1);
  std::vector<std::string> ids;
  while (ids.size() < kEnough) {
    // Full batches of kBatch are read until fewer ids remain than that, and then only the
    // remainder is asked for, so exactly kEnough ids are read at most.
    const int wanted =
        static_cast<int>(std::min<std::size_t>(kBatch, kEnough - ids.size()));
    const std::vector<StoredResponse> batch =
        Older(page, filter, before, wanted);
    for (const StoredResponse& response : batch) ids.push_back(response.id);
    // A short batch means the store has no more matching responses.
    if (batch.size() < static_cast<std::size_t>(wanted)) break;
    before = batch.back().seq;
  }
  return ids;
}

HttpReply ResultsRoutes::ListJson(const RequestHead& head,
                                  const Page& page) const {
  HttpReply reply;
  reply.content_type = "application/json";
  reply.headers.emplace_back("Cache-Control", "no-store");
  // The filter is read once here; paging in the query is ignored, because the stream walks every
  // matching response itself.
  reply.stream =
      std::make_unique<JsonList>(store_, page.name, ReadFilter(head).filter);
  return reply;
}

HttpReply ResultsRoutes::One(const Target& target, const Page& page) const {
  const std::optional<StoredResponse> response =
      store_.Response(page.name, target.id);
  if (!response) return NotFound();
  return Html(ResponseHtml(PageOf(page), *response));
}

HttpReply ResultsRoutes::ConfirmOne(const Target& target, const Page& page,
                                    const ResultsSession& session) const {
  const std::optional<StoredResponse> response =
      store_.Response(page.name, target.id);
  if (!response) return NotFound();
  return Confirmation(
      ConfirmDeleteOneHtml(PageOf(page), *response, FormTokenOf(session)));
}

HttpReply ResultsRoutes::ConfirmMany(const RequestHead& head, const Page& page,
                                     const ResultsSession& session) const {
  const Filter filter = ReadFilter(head);
  if (!filter.Active()) return NoFilter(page);
  // `through` is the newest matching seq when the page is shown, or 0 when none matches. The form
  // carries it back, so responses that come in later lie above it and are neither counted nor
  // deleted.
  const std::vector<StoredResponse> newest = Older(page, filter, kNewest, 1);
  const std::int64_t through = newest.empty() ? 0 : newest.front().seq;
  const auto count =
      static_cast<std::int64_t>(MatchingIds(page, filter, through + 1).size());
  return Confirmation(ConfirmDeleteManyHtml(PageOf(page), filter.query, count,
                                            through, FormTokenOf(session)));
}

HttpReply ResultsRoutes::DeleteOne(const Target& target, const Page& page,
                                   bool by_form) const {
  const std::string ids[] = {target.id};
  const std::int64_t deleted = store_.Delete(page.name, ids);
  // Both an unknown ID and one that is already deleted give 404.
  if (deleted == 0) return NotFound();
  LogDeleted(page, deleted);
  if (by_form) return SeeOther(ResponsesAddress(page.name, "?deleted=1"));
  HttpReply reply;
  reply.status = 204;
  return reply;
}

HttpReply ResultsRoutes::DeleteMany(const RequestHead& head, const Page& page,
                                    const FormFields& form) const {
  const Filter filter = ReadFilter(head);
  if (!filter.Active()) return NoFilter(page);
  const std::optional<std::int64_t> count =
      ParseNumber<std::int64_t>(PostedField(form, "count").value_or(""));
  const std::optional<std::int64_t> through =
      ParseNumber<std::int64_t>(PostedField(form, "through").value_or(""));
  // A `through` of kNewest is refused because `*through + 1` would overflow.
  if (!count || !through || *through == kNewest) {
    return TextReply(400, "The form lacks the count it confirmed.");
  }
  const std::vector<std::string> ids = MatchingIds(page, filter, *through + 1);
  // MatchingIds returns at most one past the limit, so a larger size means more match than may go
  // at once.
  if (static_cast<std::int64_t>(ids.size()) > kMostDeletedAtOnce) {
    return TextReply(413, "More than " + std::to_string(kMostDeletedAtOnce) +
                              " responses match; nothing was deleted. "
                              "Narrow the filters to delete them in parts.");
  }
  if (static_cast<std::int64_t>(ids.size()) != *count) {
    // Some were deleted or came in since: what was confirmed is not what
    // would go.
    return TextReply(409,
                     "The responses that match changed since you confirmed "
                     "(now " +
                         std::to_string(ids.size()) +
                         "); nothing was deleted. Please confirm again.");
  }
  std::int64_t deleted = 0;
  // The ids go to the store in slices of kBatch: 1200 ids are deleted as 500, 500 and 200.
  for (std::size_t at = 0; at < ids.size(); at += kBatch) {
    deleted += store_.Delete(
        page.name, std::span(ids).subspan(
                       at, std::min<std::size_t>(kBatch, ids.size() - at)));
  }
  // `deleted` is what the store reports, which can be less than the count confirmed if some were
  // deleted in between.
  if (deleted > 0) LogDeleted(page, deleted);
  return SeeOther(
      ResponsesAddress(page.name, "?deleted=" + std::to_string(deleted)));
}

ResponsesPage ResultsRoutes::PageOf(const Page& page) const {
  return {page.name, *page.structure, zone_};
}

HttpReply ResultsRoutes::NoFilter(const Page& page) const {
  return TextReply(400,
                   "Only filtered responses are deleted together; "
                   "choose a filter on " +
                       ResponsesAddress(page.name, "") + " first.");
}

void ResultsRoutes::LogDeleted(const Page& page, std::int64_t count) const {
  log_.Line(IsoUtc(clock_.Now()) + " deleted " + std::to_string(count) +
            (count == 1 ? " response" : " responses") + " of " + page.name);
}

std::string ResultsRoutes::FormTokenOf(const ResultsSession& session) const {
  return FormToken(token_, SessionKey(session));
}

bool FromOtherSite(const RequestHead& head) {
  const std::string_view site = TrimBlanks(head.fetch_site);
  if (!site.empty() && !SameWord(site, "same-origin") &&
      !SameWord(site, "none")) {
    return true;
  }
  const std::string_view origin = TrimBlanks(head.origin);
  if (origin.empty()) return false;
  const std::size_t scheme = origin.find("://");
  // "null", from a sandboxed frame or a file, is nobody we know.
  if (scheme == std::string_view::npos) return true;
  return !SameWord(origin.substr(scheme + 3), TrimBlanks(head.host));
}

// A bearer session has no cookie, so its form token is made with an empty key.
std::string_view SessionKey(const ResultsSession& session) {
  return session.bearer ? std::string_view() : session.cookie;
}

}  // namespace pollwick

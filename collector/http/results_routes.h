// The addresses of single responses, behind the results token:
//
//   GET    /results/PAGE/responses               the list, newest first
//   GET    /results/PAGE/responses.json          the same for scripts
//   GET    /results/PAGE/responses/ID            one response
//   GET    /results/PAGE/responses/ID/delete     asks to confirm
//   POST   /results/PAGE/responses/ID/delete     deletes it
//   GET    /results/PAGE/responses/delete?FILTER asks to confirm
//   POST   /results/PAGE/responses/delete?FILTER deletes the filtered ones
//   DELETE /results/PAGE/responses/ID            deletes it (bearer only)
//
// Deleting is what another site would most like a signed-in browser to do
// for it. The results cookie is SameSite=Strict, and on top of that every
// POST must carry the form token of its session (access_token.h), which
// only our own confirmation page shows, and a POST whose browser says it
// comes from another site (Origin, Sec-Fetch-Site) is refused before its
// body is read. DELETE takes the bearer token only: a browser sends no
// Authorization header that a page did not set, and another site cannot
// make it send a DELETE to us without our leave, which we never give.
//
// Each deletion prints one line on the log: when, how many, which page;
// never what the responses held.
#ifndef POLLWICK_COLLECTOR_HTTP_RESULTS_ROUTES_H_
#define POLLWICK_COLLECTOR_HTTP_RESULTS_ROUTES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/http/collector.h"
#include "collector/results/response_pages.h"
#include "collector/results/time_zone.h"
#include "collector/store/clock.h"
#include "collector/store/log_sink.h"
#include "collector/store/response_store.h"
#include "collector/survey/form_body.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

// How a request was let into the results.
struct ResultsSession {
  bool bearer = false;  // by the bearer token
  std::string cookie;   // else by this results cookie
};

class ResultsRoutes {
 public:
  // Keeps references to all but `token` and `zone`.
  ResultsRoutes(const SurveyFolder& folder, std::string token,
                ResultsTimeZone zone, ResponseStore& store, Clock& clock,
                LogSink& log);

  // True when `path` (as requested) is one of the addresses above.
  static bool IsResponsesPath(std::string_view path);

  // A GET, HEAD or DELETE of one of the addresses, let in by `session`.
  HttpReply Answer(const RequestHead& head,
                   const ResultsSession& session) const;
  // A POST before its body, let in by its token: the refusal (not a
  // deleting address, another site's form), or nothing.
  std::optional<HttpReply> Screen(const RequestHead& head) const;
  // A POST with its whole body, let in by `session`.
  HttpReply Receive(const RequestHead& head, const ResultsSession& session,
                    std::string_view body) const;

 private:
  struct Target;
  struct Page;
  // The filter of a list or of a deletion, from the query.
  struct Filter;
  static std::optional<Target> ReadTarget(std::string_view path);
  // 405, with the methods that `target` takes.
  static HttpReply NotAllowed(const Target& target);
  HttpReply Route(const RequestHead& head, const ResultsSession& session) const;
  ResponsesPage PageOf(const Page& page) const;
  std::optional<Page> FindPage(std::string_view base) const;
  // Throws BadResultsQuery.
  Filter ReadFilter(const RequestHead& head) const;
  // Up to `limit` filtered responses older than `before`, newest first.
  std::vector<StoredResponse> Older(const Page& page, const Filter& filter,
                                    std::int64_t before, int limit) const;
  HttpReply List(const RequestHead& head, const Page& page) const;
  HttpReply ListJson(const RequestHead& head, const Page& page) const;
  HttpReply One(const Target& target, const Page& page) const;
  HttpReply ConfirmOne(const Target& target, const Page& page,
                       const ResultsSession& session) const;
  HttpReply ConfirmMany(const RequestHead& head, const Page& page,
                        const ResultsSession& session) const;
  HttpReply DeleteOne(const Target& target, const Page& page,
                      bool by_form) const;
  HttpReply DeleteMany(const RequestHead& head, const Page& page,
                       const FormFields& form) const;
  HttpReply NoFilter(const Page& page) const;
  // How many responses the filter keeps, and the ids of those before
  // `before`, newest first; either stops one past kMostDeletedAtOnce when
  // it has to walk the responses.
  std::int64_t CountMatching(const Page& page, const Filter& filter) const;
  std::vector<std::string> MatchingIds(const Page& page, const Filter& filter,
                                       std::int64_t before) const;
  std::string FormTokenOf(const ResultsSession& session) const;
  void LogDeleted(const Page& page, std::int64_t count) const;

  const SurveyFolder& folder_;
  const std::string token_;
  const ResultsTimeZone zone_;
  ResponseStore& store_;
  Clock& clock_;
  LogSink& log_;
};

// What a session's form token is made of: its cookie; nothing for the
// bearer token, whose holders all hold the key anyway.
std::string_view SessionKey(const ResultsSession& session);

// True when the browser says `head` comes from a page of another site: an
// Origin whose host is not the Host asked, or Sec-Fetch-Site other than
// same-origin or none. A request that says nothing (a script) passes.
bool FromOtherSite(const RequestHead& head);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_RESULTS_ROUTES_H_

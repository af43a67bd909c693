// What `serve` answers to each request, apart from the HTTP library: pages
// and pictures of the folder, posted answers, and the results behind the
// token.
#ifndef POLLWICK_COLLECTOR_HTTP_COLLECTOR_H_
#define POLLWICK_COLLECTOR_HTTP_COLLECTOR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "collector/http/client_limits.h"
#include "collector/http/one_time_codes.h"
#include "collector/results/time_zone.h"
#include "collector/store/clock.h"
#include "collector/store/log_sink.h"
#include "collector/store/response_store.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

struct RequestHead {
  std::string method;
  std::string path;   // as requested, still percent-encoded, no query
  std::string query;  // after the '?', as requested
  std::string content_type;
  std::optional<std::uint64_t> content_length;
  std::string authorization;
  std::string cookie;
  std::string user_agent;
  // Where a browser says the request comes from: the Host it was sent to,
  // the Origin of the page that made it, and Sec-Fetch-Site. Forms that
  // change something refuse another site's.
  std::string host;
  std::string origin;
  std::string fetch_site;
  // The client: the connection's address, or the one a trusted proxy
  // forwarded for it. Per-client limits count it; responses store it.
  std::string remote;
  // Reached over HTTPS: our own TLS, or a trusted proxy's.
  bool secure = false;
};

// A body made a part at a time (the CSV).
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Appends the next part; false when there is none.
  virtual bool Next(std::string& out) = 0;
};

struct HttpReply;
// A reply that takes long to make (a file of every response): the server
// makes it on a thread of its own while the request waits. It gives up,
// throwing, once `stop` is set.
using ReplyBuild = std::function<HttpReply(std::stop_token stop)>;

struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<OpenFile> file;        // sent instead of `body`
  std::unique_ptr<BodyStream> stream;  // sent instead of `body`
  ReplyBuild build;                    // made first, and sent instead
};

inline constexpr std::size_t kDefaultMaxBody = 64 * 1024;
inline constexpr unsigned kDefaultMaxPostsPerMinute = 300;
// Holds a signed stand-in for the token (see access_token.h). The name is
// the one the bare token had, so that logging in again replaces it.
inline constexpr std::string_view kTokenCookie = "pollwick_token";

struct CollectorSettings {
  std::string token;  // the results token
  std::size_t max_body = kDefaultMaxBody;
  // Posts one client may make in a minute; 0: no limit.
  unsigned max_posts_per_minute = kDefaultMaxPostsPerMinute;
  // The zone the results show times and read days in.
  ResultsTimeZone time_zone = ResultsTimeZone::Local();
  // Signs form keys and respondents' cookies; empty: the store's.
  std::string form_secret;
  // Where respondents reach the pages (serve's --public-url), for the
  // results to show; empty: where the results were asked for.
  std::string public_url;
};

class PageGate;
class RespondentRoutes;
class ResultsRoutes;
class SettingsRoutes;
struct ResultsSession;

class Collector {
 public:
  // Deletions of responses are told on `log`.
  Collector(const SurveyFolder& folder, CollectorSettings settings,
            ResponseStore& store, Clock& clock, LogSink& log);
  ~Collector();

  std::size_t max_body() const { return settings_.max_body; }

  // A POST before its body: the refusal, or nothing when the body is
  // welcome. Counts the post against its client's limit.
  std::optional<HttpReply> Screen(const RequestHead& head) const;
  // A POST with its whole body (at most max_body bytes): the refusal, or
  // the response to store.
  std::variant<HttpReply, NewResponse> Receive(const RequestHead& head,
                                               std::string_view body) const;
  // The reply to the POST of `head`, of page load `load_id` (the stored
  // response's; empty: keyless), once its response was committed with
  // `outcome`, or could not be (nothing). Throws StoreError.
  HttpReply Stored(const RequestHead& head, std::string_view load_id,
                   std::optional<AddOutcome> outcome) const;
  // A body that grew past max_body.
  HttpReply TooLarge() const;

  // Any request but a POST, with its body (at most max_body bytes). A wrong
  // token counts against its client.
  HttpReply Answer(const RequestHead& head, std::string_view body = {}) const;

  // An address (a path of ours) that opens `target`, such as "/results",
  // once, with the results cookie and without the token (see
  // one_time_codes.h). Only the program itself can make one.
  std::string OneTimeResultsPath(std::string target) const;

  // Why `page` takes no answers though switched open (PageGate), or empty.
  std::string ClosingRule(std::string_view page) const;

  // From now on the results show the pages' addresses under `url`, as
  // settings.public_url does: for a collector whose address is known only
  // once it listens. Any thread.
  void SetPublicUrl(std::string url);

 private:
  // kWrongToken: a token was given, and it is not ours. kDenied: none was,
  // or a cookie that is not (or no longer) ours, which guesses nothing.
  enum class Access { kGranted, kDenied, kWrongToken, kRedirect };
  Access CheckAccess(const RequestHead& head) const;
  // The results' door: the refusal (or the redirect that moves the token
  // into a cookie), or nothing when `head` may come in.
  std::optional<HttpReply> Admit(const RequestHead& head, bool results) const;
  // How an admitted request came in.
  static ResultsSession SessionOf(const RequestHead& head);
  HttpReply AnswerResults(const RequestHead& head, std::string_view rest,
                          std::string_view body) const;
  HttpReply AnswerOneTime(const RequestHead& head, std::string_view code) const;
  // A redirect to `location` that hands the browser the results cookie.
  HttpReply WithResultsCookie(const RequestHead& head,
                              const std::string& location) const;
  HttpReply PageResultsReply(const RequestHead& head, const std::string& page,
                             std::string_view kind) const;
  // Where respondents open `page`, as far as `head` tells; empty when it
  // does not.
  std::string SurveyAddressFor(const RequestHead& head,
                               std::string_view page) const;
  // Keeps the page's bytes in the store when they differ from what this
  // process kept last (the results outlive the file). Throws StoreError.
  void KeepPage(const std::string& name,
                const std::shared_ptr<const PageFile>& page) const;

  const SurveyFolder& folder_;
  const CollectorSettings settings_;
  ResponseStore& store_;
  Clock& clock_;
  std::unique_ptr<const ResultsRoutes> routes_;
  // What clients did, not what the collector is: a const one counts too.
  mutable ClientLimits limits_;
  mutable OneTimeCodes one_time_;
  std::unique_ptr<const PageGate> gate_;
  std::unique_ptr<const SettingsRoutes> settings_routes_;
  std::unique_ptr<const RespondentRoutes> respondents_;
  mutable std::mutex public_url_mutex_;
  std::string public_url_;
  // Per page, the file last compared with the kept bytes (the folder reads
  // it anew when the file changes), and the hash of the bytes kept.
  struct KeptPage {
    std::shared_ptr<const PageFile> page;
    std::size_t hash = 0;
  };
  mutable std::mutex kept_mutex_;
  mutable std::map<std::string, KeptPage, std::less<>> kept_;
};

// A short plain-text reply with its status.
HttpReply TextReply(int status, std::string_view line);

// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> CookieValue(std::string_view header,
                                            std::string_view name);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_COLLECTOR_H_

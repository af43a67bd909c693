// What a survey's settings make of the requests to its page: the 410 of a
// closed page, the 409 of a browser that answered already, the fingerprint
// that finds a repeated post, and the reply once a post was committed.
//
// The settings come through a cache of a second (settings_cache.h), so a
// page is served without a round trip to the database. Whether a post is
// stored is the store's decision, exact (response_store.h); the gate only
// spares posts that would be refused anyway and words the outcome.
#ifndef POLLWICK_COLLECTOR_HTTP_PAGE_GATE_H_
#define POLLWICK_COLLECTOR_HTTP_PAGE_GATE_H_

#include <optional>
#include <string>
#include <string_view>

#include "collector/http/collector.h"
#include "collector/http/settings_cache.h"
#include "collector/results/time_zone.h"

namespace pollwick {

class PageGate {
 public:
  // Reads closes_at in `zone`.
  PageGate(ResponseStore& store, Clock& clock, ResultsTimeZone zone)
      : clock_(clock), zone_(zone), cache_(store, clock) {}

  // The name of the cookie that marks `page` as answered: a cookie's name
  // may hold no blank, and a page's name may.
  static std::string AnsweredCookie(std::string_view page);
  // A hash of the post: the same for the same body to the same page from
  // the same client.
  static std::string Fingerprint(std::string_view page, std::string_view client,
                                 std::string_view body);

  // The 410 of `page` (titled `title`) when it is closed now. Throws
  // StoreError.
  std::optional<HttpReply> RefuseClosed(std::string_view page,
                                        std::string_view title) const;
  // The same for a POST, and the 409 when the page takes one answer per
  // browser and this one holds its AnsweredCookie. Throws StoreError.
  std::optional<HttpReply> RefusePost(std::string_view page,
                                      std::string_view title,
                                      bool answered_before) const;
  // The reply to a POST over `secure` whose response was committed with
  // `outcome`: the thank-you page, with the answered cookie when the page
  // takes one answer per browser, or the 410. Throws StoreError.
  HttpReply Reply(std::string_view page, std::string_view title,
                  AddOutcome outcome, bool secure) const;

  // Why `page` is closed now though switched open: its limit of responses
  // or its closing time; empty when neither closes it. Throws StoreError.
  std::string ClosingRule(std::string_view page) const;

  // The next request reads `page`'s settings from the store.
  void Forget(std::string_view page) const { cache_.Forget(page); }

 private:
  bool IsClosed(const SettingsCache::Entry& entry) const;
  std::string ClosingRule(const SettingsCache::Entry& entry) const;
  Clock& clock_;
  const ResultsTimeZone zone_;
  mutable SettingsCache cache_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_PAGE_GATE_H_

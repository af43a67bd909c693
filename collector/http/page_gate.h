// What a survey's settings make of the requests to its page right now:
// whether it is closed, and why, as the settings cache (settings_cache.h)
// had them a moment ago, so that a page is served without a round trip to
// the database. Whether a post is stored is the store's decision, exact
// (response_store.h); the gate only spares posts that would be refused
// anyway.
#ifndef POLLWICK_COLLECTOR_HTTP_PAGE_GATE_H_
#define POLLWICK_COLLECTOR_HTTP_PAGE_GATE_H_

#include <string>
#include <string_view>

#include "collector/http/settings_cache.h"
#include "collector/results/time_zone.h"

namespace pollwick {

class PageGate {
 public:
  // Reads closes_at in `zone`.
  PageGate(ResponseStore& store, Clock& clock, ResultsTimeZone zone)
      : clock_(clock), zone_(zone), cache_(store, clock) {}

  struct State {
    PageSettings settings;
    // Why the page takes no answers though switched open: its limit of
    // responses or its closing time; empty when neither closes it.
    std::string closing_rule;
    bool closed() const { return !settings.open || !closing_rule.empty(); }
  };
  // Throws StoreError.
  State Get(std::string_view page) const;
  std::string ClosingRule(std::string_view page) const {
    return Get(page).closing_rule;
  }

  // The next request reads `page`'s settings from the store.
  void Forget(std::string_view page) const { cache_.Forget(page); }

 private:
  std::string ClosingRule(const SettingsCache::Entry& entry) const;
  Clock& clock_;
  const ResultsTimeZone zone_;
  mutable SettingsCache cache_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_PAGE_GATE_H_

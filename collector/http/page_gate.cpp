/*
 * Turns a survey page's cached settings into a closing rule: a limit of responses already reached,
 * or a local closing minute already passed in the configured time zone. The cache does the store
 * reads; the gate only compares them with the clock.
 */
#include "collector/http/page_gate.h"

#include <chrono>

#include "collector/results/count_text.h"

namespace pollwick {

std::string PageGate::ClosingRule(const SettingsCache::Entry& entry) const {
  const PageSettings& settings = entry.settings;
  // The response limit is checked first: with closes_after 100 and 100 responses held, the page is
  // closed whatever its closing time.
  if (settings.closes_after && entry.responses >= *settings.closes_after) {
    return "it holds " + CountText(*settings.closes_after) +
           " responses, as many as it takes";
  }
  if (!settings.closes_at) return {};
  const std::optional<LocalMinute> minute =
      ReadLocalMinute(*settings.closes_at);
  // A closes_at that ReadLocalMinute cannot read closes nothing; otherwise the clock's seconds are
  // compared with the zone's start of that minute.
  if (minute && std::chrono::system_clock::to_time_t(clock_.Now()) >=
                    zone_.MinuteStart(*minute)) {
    return "its closing time has passed";
  }
  return {};
}

PageGate::State PageGate::Get(std::string_view page) const {
  SettingsCache::Entry entry = cache_.Get(page);
  std::string rule = ClosingRule(entry);
  return {std::move(entry.settings), std::move(rule)};
}

}  // namespace pollwick

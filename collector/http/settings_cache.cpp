#include "collector/http/settings_cache.h"

namespace pollwick {

SettingsCache::Entry SettingsCache::Get(std::string_view page) {
  const auto now = clock_.Now();
  {
    std::lock_guard lock(mutex_);
    const auto kept = kept_.find(page);
    if (kept != kept_.end() && now >= kept->second.read_at &&
        now - kept->second.read_at < kFresh) {
      return kept->second.entry;
    }
  }
  // Read without the lock: a slow database delays only those that wait
  // for it. Two readers of one page at once both read; the later wins.
  Entry entry;
  entry.settings = store_.Settings(page);
  if (entry.settings.closes_after) {
    entry.responses = store_.Summary(page).responses;
  }
  std::lock_guard lock(mutex_);
  kept_.insert_or_assign(std::string(page), Kept{entry, now});
  return entry;
}

void SettingsCache::Forget(std::string_view page) {
  std::lock_guard lock(mutex_);
  if (const auto kept = kept_.find(page); kept != kept_.end()) {
    kept_.erase(kept);
  }
}

}  // namespace pollwick

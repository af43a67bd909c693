// Each page's settings, and its count when it closes after a number, as
// the store had them a moment ago: a page is served without a round trip
// to the database, and a change made by another process shows within
// kFresh. The store itself decides, exactly, whether a response is stored
// (response_store.h); this only spares pages and posts that would be
// refused anyway.
#ifndef POLLWICK_COLLECTOR_HTTP_SETTINGS_CACHE_H_
#define POLLWICK_COLLECTOR_HTTP_SETTINGS_CACHE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "collector/store/clock.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_settings.h"

namespace pollwick {

class SettingsCache {
 public:
  static constexpr std::chrono::seconds kFresh{1};

  struct Entry {
    PageSettings settings;
    // The page's responses; read only when settings.closes_after is set.
    std::int64_t responses = 0;
  };

  SettingsCache(ResponseStore& store, Clock& clock)
      : store_(store), clock_(clock) {}

  // Throws StoreError.
  Entry Get(std::string_view page);
  // The next Get of `page` reads the store.
  void Forget(std::string_view page);

 private:
  struct Kept {
    Entry entry;
    std::chrono::system_clock::time_point read_at;
  };
  ResponseStore& store_;
  Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_SETTINGS_CACHE_H_

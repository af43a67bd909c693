/*
 * Keeps one-time codes in a map from code to target path and expiry, behind a mutex, so Issue()
 * and Redeem() may be called from any thread. A code is usable only before its expiry and is
 * erased on first use, whether or not it had expired.
 */
#include "collector/http/one_time_codes.h"

#include <utility>

#include "collector/survey/access_token.h"

namespace pollwick {

std::string OneTimeCodes::Issue(std::string target, TimePoint now) {
  std::string code = RandomHex(16);
  std::lock_guard lock(mutex_);
  // Codes nobody used go as new ones come, so the map stays small.
  std::erase_if(codes_,
                [&](const auto& each) { return each.second.expires <= now; });
  // A code issued at time t is refused from t + 120 s on, since expiry is checked with `<=`.
  codes_[code] = {std::move(target), now + kLifetime};
  return code;
}

std::optional<std::string> OneTimeCodes::Redeem(std::string_view code,
                                                TimePoint now) {
  std::lock_guard lock(mutex_);
  const auto found = codes_.find(code);
  if (found == codes_.end()) return std::nullopt;
  Code spent = std::move(found->second);
  // The code is erased before the expiry check, so an expired code is spent too.
  codes_.erase(found);
  if (spent.expires <= now) return std::nullopt;
  return std::move(spent.target);
}

}  // namespace pollwick

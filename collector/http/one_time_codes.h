// Addresses that open the results once. The Answers window hands the
// browser one of these instead of the token, so the token never stands in
// the browser's history: the address sets the results cookie and is spent.
// A code is 128 random bits, works once, and only for kLifetime.
#ifndef POLLWICK_COLLECTOR_HTTP_ONE_TIME_CODES_H_
#define POLLWICK_COLLECTOR_HTTP_ONE_TIME_CODES_H_

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pollwick {

class OneTimeCodes {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  // Long enough for a browser to start, short enough that an address
  // copied out of the history is worthless.
  static constexpr std::chrono::seconds kLifetime{120};

  // A new code that leads to `target` (a path of ours) until
  // `now + kLifetime`. Throws std::system_error when the system has no
  // random bytes to give.
  std::string Issue(std::string target, TimePoint now);

  // The target of `code` when it was issued and is not spent or expired;
  // the code is spent either way. Any thread.
  std::optional<std::string> Redeem(std::string_view code, TimePoint now);

 private:
  struct Code {
    std::string target;
    TimePoint expires;
  };
  std::mutex mutex_;
  std::map<std::string, Code, std::less<>> codes_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_ONE_TIME_CODES_H_

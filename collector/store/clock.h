// The time a response arrives, through an interface that tests replace.
#ifndef POLLWICK_COLLECTOR_STORE_CLOCK_H_
#define POLLWICK_COLLECTOR_STORE_CLOCK_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pollwick {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
};

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::now();
  }
};

// "2026-01-01T12:00:00Z"
std::string IsoUtc(std::chrono::system_clock::time_point time);
// The instant IsoUtc wrote, or nothing for any other text.
std::optional<std::chrono::sys_seconds> ParseIsoUtc(std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_CLOCK_H_

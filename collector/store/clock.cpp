/*
 * Writes and reads the one UTC time text that responses carry, "YYYY-MM-DDTHH:MM:SSZ", in whole
 * seconds.
 */
#include "collector/store/clock.h"

#include <ctime>
#include <string_view>

#include "generator/whole_number.h"

namespace pollwick {

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  // For four-digit years the text is 20 characters, well inside the buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<std::chrono::sys_seconds> ParseIsoUtc(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // Each 'd' of the shape needs a digit and every other place that same character, so signs and
    // spaces are refused.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  // Digits all, as the shape says.
  const auto number = [&](std::size_t at, std::size_t digits) {
    return *ParseNumber<int>(text.substr(at, digits));
  };
  using namespace std::chrono;
  const year_month_day day{
      year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
      std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int hour = number(11, 2), minute = number(14, 2),
            second = number(17, 2);
  // day.ok() refuses days such as 2026-02-30. A second of 60 is taken and carries into the next
  // minute: "2026-12-31T23:59:60Z" reads as the instant of 2027-01-01T00:00:00Z.
  if (!day.ok() || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  return sys_days(day) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace pollwick

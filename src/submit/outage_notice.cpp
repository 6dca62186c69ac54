#include "submit/outage_notice.h"

namespace qz7rv {

std::string DurationText(std::int64_t milliseconds) {
  // Rounded to the nearest of the smallest unit said: a wait of 4.6 s is "5 s".
  const std::int64_t ms = milliseconds < 0 ? 0 : milliseconds;
  const auto rounded = [ms](std::int64_t unit) { return (ms + unit / 2) / unit; };
  const auto part = [](std::int64_t n, const char* unit) { return std::to_string(n) + " " + unit; };
  if (const std::int64_t s = rounded(1000); s < 3600) {
    if (s < 60) return part(s, "s");
    return part(s / 60, "min") + (s % 60 ? " " + part(s % 60, "s") : "");
  }
  if (const std::int64_t m = rounded(60000); m < 1440) {
    return part(m / 60, "h") + (m % 60 ? " " + part(m % 60, "min") : "");
  }
  const std::int64_t h = rounded(3600000);
  return part(h / 24, "d") + (h % 24 ? " " + part(h % 24, "h") : "");
}

OutageNotice::Say OutageNotice::Failed(std::int64_t now) {
  if (!began_) {
    began_ = now;
    hoursSaid_ = 0;
    return Say::Began;
  }
  const std::int64_t hours = (now - *began_) / kHour;
  if (hours <= hoursSaid_) return Say::Nothing;
  hoursSaid_ = hours;
  return Say::StillFailing;
}

std::optional<std::int64_t> OutageNotice::Succeeded(std::int64_t now) {
  if (!began_) return std::nullopt;
  const std::int64_t length = now - *began_;
  began_.reset();
  return length;
}

}  // namespace qz7rv

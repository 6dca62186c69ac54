#include "submit/outage_notice.h"

namespace qz7rv {

std::string DurationText(std::int64_t milliseconds) {
  const std::int64_t s = milliseconds < 0 ? 0 : milliseconds / 1000;
  const auto part = [](std::int64_t n, const char* unit) { return std::to_string(n) + " " + unit; };
  if (s < 60) return part(s, "s");
  if (s < 3600) return part(s / 60, "min") + (s % 60 ? " " + part(s % 60, "s") : "");
  if (s < 86400) return part(s / 3600, "h") + (s / 60 % 60 ? " " + part(s / 60 % 60, "min") : "");
  return part(s / 86400, "d") + (s / 3600 % 24 ? " " + part(s / 3600 % 24, "h") : "");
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

#pragma once

// The texts the status server answers with, made from a snapshot alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status/status_snapshot.h"

namespace qz7rv {

// The chart's channel from a page address's "channel" query value: 0 to 12;
// nothing for anything else.
std::optional<int> ChartChannelFromQuery(std::string_view text);
inline constexpr int kDefaultChartChannel = 1;  // Battery

// Text with &, <, >, " and ' written as HTML character references.
std::string HtmlEscaped(std::string_view text);

// The status page: UTF-8 HTML with no script, light and dark by the
// reader's colour scheme, renewed every 10 s.
std::string StatusPageHtml(const StatusSnapshot& snapshot);

// The chart of snapshot.chart as inline SVG: the last 24 hours up to
// snapshot.nowMilliseconds along the bottom, the value axis scaled as the
// window scales a line chart, its numbers in the window's number format.
std::string ChartSvg(const StatusSnapshot& snapshot);

// Prometheus text exposition format (version 0.0.4).
std::string MetricsText(const StatusSnapshot& snapshot);

// The same as one JSON object.
std::string StatusJson(const StatusSnapshot& snapshot);

}  // namespace qz7rv

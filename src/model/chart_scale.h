#pragma once

namespace qz7rv {

// The value axis of a channel's chart for its lowest and highest finite
// values (low above high when there is none): bars stand on zero, a line
// need not; a flat series gets 1 either way; 5 % room above and below,
// except at a zero that bars stand on. The window's chart and the status
// page's both scale by it.
struct ValueAxisRange {
  double low = 0;
  double high = 1;
};
ValueAxisRange ChartValueRange(double low, double high, bool bars);

}  // namespace qz7rv

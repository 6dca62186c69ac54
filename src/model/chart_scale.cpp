#include "model/chart_scale.h"

#include <algorithm>

namespace qz7rv {

ValueAxisRange ChartValueRange(double low, double high, bool bars) {
  if (low > high) low = high = 0;  // no finite value
  // Bars stand on zero; a line need not start there.
  if (bars) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  if (high - low < 1e-12) {
    low -= 1;
    high += 1;
  }
  const double pad = (high - low) * 0.05;
  return {bars && low >= 0 ? 0 : low - pad, bars && high <= 0 ? 0 : high + pad};
}

}  // namespace qz7rv

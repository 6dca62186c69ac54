/*
 * Turns a StatusSnapshot into the three bodies the status server sends: the HTML page, Prometheus
 * metrics and JSON. Each function reads only the snapshot it is given, so several renderings of
 * one snapshot always agree. StatusPageHtml embeds ChartSvg, which keeps at most four points per
 * pixel column and splits the points into passes wherever they lie more than 30 minutes apart.
 * Text from captions, units, errors and paths is escaped for each format: HtmlEscaped for the
 * page, LabelValue for metric labels, and the Qt JSON writer for JSON. Non-finite numbers become
 * NaN or ±Inf in metrics and null in JSON.
 */
#include "status/status_render.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "model/chart_scale.h"
#include "model/number_rules.h"
#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"

namespace qz7rv {

namespace {

// One day in milliseconds, 86,400,000: the width of the chart's time axis.
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

std::string Number(double value) { return FormatGeneralNumber(value); }

// An axis label: the value to 4 significant digits, in the general format.
std::string AxisNumber(double value) {
  // Zero and non-finite values are formatted as they are; any other value is rounded to 4
  // significant digits, parsed back with strtod and then formatted in general form, so 12.3456 is
  // shown as 12.35.
  if (value == 0 || !std::isfinite(value)) return Number(value);
  return Number(std::strtod(FormatSignificantDigits(value, 4).c_str(), nullptr));
}

// A value as Prometheus reads it: shortest exact digits, NaN, +Inf, -Inf.
std::string MetricNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[32];
  // to_chars with no precision writes the shortest digits that read back to the same double, so
  // 0.1 prints as 0.1; 32 characters hold any double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string MetricNumber(std::int64_t value) { return std::to_string(value); }

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// channel must lie from 0 to kChannelCount - 1; there is no bounds check.
std::string Caption(const StatusSnapshot& s, int channel) { return s.shown.Captions[static_cast<std::size_t>(channel)]; }
std::string Unit(const StatusSnapshot& s, int channel) { return s.shown.Units[static_cast<std::size_t>(channel)]; }

std::string ChartTitle(const StatusSnapshot& s) {
  const std::string unit = Unit(s, s.chartChannel);
  // A caption of "Temp" with unit "°C" gives "Temp (°C)"; an empty unit leaves the caption alone.
  return Caption(s, s.chartChannel) + (unit.empty() ? "" : " (" + unit + ")");
}

// "HH:MM" of a UTC time.
std::string ClockText(std::int64_t ms) { return FormatUtcMilliseconds(ms).substr(11, 5); }

std::string Fixed(double v) {
  char buffer[32];
  // The value is rounded to one decimal and then written in the shortest fixed form, so 123.456
  // gives "123.5" and 76 gives "76"; this keeps the SVG coordinates short.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::round(v * 10) / 10, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<int> ChartChannelFromQuery(std::string_view text) {
  // Only one or two ASCII digits pass this check, so "+1", "-1", " 1" and "" are all refused
  // before any arithmetic is done.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int channel = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
  // "07" is refused for its leading zero, so each channel has exactly one accepted spelling; "7"
  // gives 7, and any value of kChannelCount or more is refused.
  if (channel >= kChannelCount || (text.size() == 2 && text[0] == '0')) return std::nullopt;
  return channel;
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  // The reserve is only a lower bound: each special character grows by 3 to 5 bytes.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ChartSvg(const StatusSnapshot& s) {
  constexpr double kWidth = 640, kHeight = 240;
  constexpr double kLeft = 76, kRight = 12, kTop = 12, kBottom = 32;
  // The plot area is 552 by 196 units inside the 640 by 240 view box.
  const double plotWidth = kWidth - kLeft - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  const std::int64_t end = s.nowMilliseconds;
  const std::int64_t start = end - kDayMs;

  // These bounds stay at +infinity and -infinity when no point qualifies, and ChartValueRange
  // receives them unchanged.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const ChartPoint& p : s.chart) {
    // This filter matches the one in the drawing loop, so the value range covers exactly the
    // points that are drawn.
    if (p.utcMilliseconds < start || p.utcMilliseconds > end || !std::isfinite(p.value)) continue;
    low = std::min(low, p.value);
    high = std::max(high, p.value);
  }
  const ValueAxisRange range = ChartValueRange(low, high, false);
  // x maps start to 76 and end to 628, so a point 12 hours after start lands at 76 + 276 = 352. y
  // maps range.high to the top at 12 and range.low to 208.
  const auto x = [&](std::int64_t ms) { return kLeft + plotWidth * static_cast<double>(ms - start) / kDayMs; };
  const auto y = [&](double v) { return kTop + plotHeight * (range.high - v) / (range.high - range.low); };

  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 640 240\" role=\"img\" aria-label=\"" +
                    HtmlEscaped(ChartTitle(s)) + " over the last 24 hours\" xmlns=\"http://www.w3.org/2000/svg\">";
  svg += "<rect class=\"plot\" x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(kTop) + "\" width=\"" + Fixed(plotWidth) +
         "\" height=\"" + Fixed(plotHeight) + "\"/>";
  // Value axis: five labels from the bottom of the range to its top.
  for (int i = 0; i <= 4; ++i) {
    const double v = range.low + (range.high - range.low) * i / 4;
    const double py = y(v);
    svg += "<line class=\"grid\" x1=\"" + Fixed(kLeft) + "\" x2=\"" + Fixed(kLeft + plotWidth) + "\" y1=\"" +
           Fixed(py) + "\" y2=\"" + Fixed(py) + "\"/>";
    // Values within a billionth of the range's span of zero print as 0. With a range from -0.3 to
    // 0.3, the middle label is computed as -0.3 + 0.6 * 2 / 4, which can leave a tiny remainder
    // instead of an exact 0.
    svg += "<text class=\"axis\" x=\"" + Fixed(kLeft - 6) + "\" y=\"" + Fixed(py + 5) + "\" text-anchor=\"end\">" +
           AxisNumber(std::abs(v) < (range.high - range.low) * 1e-9 ? 0.0 : v) +
           "</text>";
  }
  // Time axis: every 3 hours of UTC.
  constexpr std::int64_t kStep = 3LL * 60 * 60 * 1000;
  // The integer division truncates, so the first line falls at the first multiple of 3 hours after
  // start: a start at 01:30 UTC gives 03:00. A day is a whole number of 3-hour steps, so the lines
  // always fall on UTC hours 0, 3, … 21.
  for (std::int64_t t = (start / kStep + 1) * kStep; t <= end; t += kStep) {
    const double px = x(t);
    svg += "<line class=\"grid\" x1=\"" + Fixed(px) + "\" x2=\"" + Fixed(px) + "\" y1=\"" + Fixed(kTop) + "\" y2=\"" +
           Fixed(kTop + plotHeight) + "\"/>";
    svg += "<text class=\"axis\" x=\"" + Fixed(px) + "\" y=\"" + Fixed(kHeight - 8) + "\" text-anchor=\"middle\">" +
           ClockText(t) + "</text>";
  }
  // The points, joined while less than 30 min apart (a pass), each pass a
  // line of its own; a lone point is a dot. Per pixel column at most its
  // lowest and highest value are drawn.
  constexpr std::int64_t kGapMs = 30LL * 60 * 1000;
  // Per pixel column of a pass its first, lowest, highest and last point,
  // in their order: thousands of frames make a few points a column.
  struct Column {
    // -1 means no column is open; kept holds the first, lowest, highest and last points in slots 0
    // to 3.
    int column = -1;
    std::vector<std::pair<std::int64_t, double>> kept;  // first, lowest, highest, last
  };
  std::vector<std::vector<std::pair<double, double>>> passes;
  Column column;
  // Appends the open column's kept points to the newest pass and closes the column. A column is
  // opened only after a pass exists, so passes.back() is valid here.
  const auto flush = [&] {
    if (column.column < 0) return;
    std::vector<std::pair<std::int64_t, double>>& kept = column.kept;
    // Lowest and highest can lie anywhere between first and last, so sorting by time restores
    // drawing order. unique then drops repeats, such as a first point that is also the lowest, so
    // a one-frame column adds one point.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    for (const auto& [t, v] : kept) passes.back().emplace_back(x(t), y(v));
    column = Column{};
  };
  // previous is read only once passes is non-empty, so its starting value is never compared.
  std::int64_t previous = 0;
  for (const ChartPoint& p : s.chart) {
    if (p.utcMilliseconds < start || p.utcMilliseconds > end || !std::isfinite(p.value)) continue;
    const std::pair<std::int64_t, double> point{p.utcMilliseconds, p.value};
    // Truncating x to an int gives the pixel column; points of one pass in the same column are
    // merged.
    const int px = static_cast<int>(x(p.utcMilliseconds));
    // A gap of exactly 30 minutes still joins: points at 10:00 and 10:30 share a pass, while 10:00
    // and 10:31 start a new one.
    if (passes.empty() || p.utcMilliseconds - previous > kGapMs) {
      flush();
      passes.emplace_back();
    } else if (px != column.column) {
      flush();
    }
    previous = p.utcMilliseconds;
    // After a flush the column is closed, so this point opens a new column and fills all four
    // slots.
    if (column.column < 0) {
      column.column = px;
      column.kept = {point, point, point, point};
      continue;
    }
    // Strict comparisons keep the earliest of equal lows or highs.
    if (p.value < column.kept[1].second) column.kept[1] = point;
    if (p.value > column.kept[2].second) column.kept[2] = point;
    column.kept[3] = point;
  }
  // The last open column is never flushed inside the loop.
  flush();
  std::string path;
  std::string dots;
  for (const auto& pass : passes) {
    // Size counts the points kept after thinning, not frames; a pass left with one point is drawn
    // as a dot of radius 2.
    if (pass.size() == 1) {
      dots += "<circle class=\"dot\" cx=\"" + Fixed(pass[0].first) + "\" cy=\"" + Fixed(pass[0].second) + "\" r=\"2\"/>";
      continue;
    }
    for (std::size_t i = 0; i < pass.size(); ++i) {
      // Each pass begins with its own M, so all passes share one path element without being joined
      // across gaps.
      path += (i == 0 ? "M" : "L") + Fixed(pass[i].first) + " " + Fixed(pass[i].second);
    }
  }
  // The path element is left out when every pass is a single dot.
  if (!path.empty()) svg += "<path class=\"line\" d=\"" + path + "\"/>";
  svg += dots;
  svg += "</svg>";
  return svg;
}

std::string StatusPageHtml(const StatusSnapshot& s) {
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<meta name=\"color-scheme\" content=\"light dark\">\n";
  // The page renews itself every 10 seconds without script, which fits the no-script content
  // policy the server sends.
  h += "<meta http-equiv=\"refresh\" content=\"10\">\n";
  h += "<title>QZ7RV station</title>\n<style>\n";
  h += ":root{color-scheme:light dark;--bg:#fff;--fg:#1b1b1b;--dim:#5a5a5a;--line:#d0d0d0;--plot:#fafafa;"
       "--accent:#0b5cad;--ok:#137333;--bad:#b3261e}\n"
       "@media (prefers-color-scheme: dark){:root{--bg:#121212;--fg:#e8e8e8;--dim:#a8a8a8;--line:#3a3a3a;"
       "--plot:#1c1c1c;--accent:#8ab4f8;--ok:#81c995;--bad:#f28b82}}\n"
       "body{background:var(--bg);color:var(--fg);font:16px/1.4 system-ui,sans-serif;margin:0 auto;"
       "max-width:44rem;padding:0.75rem}\n"
       "h1{font-size:1.3rem;margin:0 0 0.5rem}h2{font-size:1.05rem;margin:1.2rem 0 0.4rem}\n"
       "table{border-collapse:collapse;width:100%}td,th{padding:0.2rem 0.4rem;border-bottom:1px solid var(--line);"
       "text-align:left;vertical-align:top}\n"
       "td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}\n"
       ".dim{color:var(--dim)}.ok{color:var(--ok)}.bad{color:var(--bad)}\n"
       ".stamp{font-variant-numeric:tabular-nums;font-weight:600}\n"
       "a{color:var(--accent)}nav a{display:inline-block;margin:0 0.4rem 0.3rem 0}\n"
       "nav a[aria-current]{font-weight:700;text-decoration:none;color:var(--fg)}\n"
       "svg.chart{width:100%;height:auto;display:block}\n"
       "svg .plot{fill:var(--plot);stroke:var(--line)}svg .grid{stroke:var(--line);stroke-width:1}\n"
       "svg .axis{fill:var(--dim);font:16px system-ui,sans-serif}\n"
       "svg .line{fill:none;stroke:var(--accent);stroke-width:1.5;stroke-linejoin:round}\n"
       "svg .dot{fill:var(--accent)}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>QZ7RV station</h1>\n";

  // The latest frame.
  h += "<h2>Latest frame</h2>\n";
  if (s.haveFrame) {
    h += "<p class=\"stamp\" id=\"stamp\">" + HtmlEscaped(s.lastTimeStamp) + "</p>\n";
  } else {
    h += "<p class=\"dim\" id=\"stamp\">no frame since the recording started</p>\n";
  }
  h += "<table id=\"values\">\n";
  // A row is written for each channel even before any frame arrives, showing the shown texts the
  // window starts with.
  for (int c = 0; c < kChannelCount; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    h += "<tr><th>" + HtmlEscaped(s.shown.Captions[i]) + "</th><td class=\"num\" id=\"channel-" + std::to_string(c) +
         "\">" + HtmlEscaped(s.shown.FieldTexts[i]) + "</td><td class=\"dim\">" + HtmlEscaped(s.shown.Units[i]) +
         "</td></tr>\n";
  }
  h += "</table>\n";

  // The chart.
  h += "<h2>" + HtmlEscaped(ChartTitle(s)) + ", last 24 hours (UTC)</h2>\n<nav>";
  for (int c = 0; c < kChannelCount; ++c) {
    // Each link reloads the page with ?channel=c; the current channel is marked with aria-current,
    // which the style draws bold and without underline.
    h += "<a href=\"/?channel=" + std::to_string(c) + "\"" + (c == s.chartChannel ? " aria-current=\"page\"" : "") +
         ">" + HtmlEscaped(s.shown.Captions[static_cast<std::size_t>(c)]) + "</a>";
  }
  h += "</nav>\n" + ChartSvg(s) + "\n";
  if (!s.chartComplete) h += "<p class=\"dim\">still reading the capture files</p>\n";

  // Reception and capture.
  h += "<h2>Reception</h2>\n<table>\n";
  h += "<tr><th>KISS server</th><td>" + HtmlEscaped(s.kissServer) + " <span class=\"" +
       (s.kissConnected ? "ok" : "bad") + "\">" + HtmlEscaped(s.kissState) + "</span>";
  // The last error is shown only while disconnected, as a reason beside the state.
  if (!s.kissConnected && !s.kissLastError.empty()) h += " <span class=\"dim\">(" + HtmlEscaped(s.kissLastError) + ")</span>";
  h += "</td></tr>\n";
  h += "<tr><th>Frames captured</th><td>" + std::to_string(s.framesCaptured) + " since start, " +
       (s.framesToday ? std::to_string(*s.framesToday) : std::string("…")) + " today</td></tr>\n";
  if (s.captureFailures > 0) {
    h += "<tr><th>Not written</th><td class=\"bad\">" + std::to_string(s.captureFailures) + " frames</td></tr>\n";
  }
  h += "<tr><th>Capture file</th><td>" + HtmlEscaped(s.capturePath) + "</td></tr>\n</table>\n";

  // Sharing.
  if (!s.servers.empty()) {
    h += "<h2>Telemetry servers</h2>\n<table>\n<tr><th>Server</th><th>Submitted</th><th>Backlog</th><th>Last error</th></tr>\n";
    for (const SharingServerStatus& server : s.servers) {
      h += "<tr><td>" + HtmlEscaped(server.name) + "</td><td class=\"num\">" + std::to_string(server.submitted) +
           "</td><td class=\"num\">" + (server.backlog ? std::to_string(*server.backlog) : std::string("…")) +
           "</td><td>" +
           (server.lockedOut ? std::string("another program submits to it")
                             : HtmlEscaped(server.lastError.empty() ? std::string("none") : server.lastError)) +
           "</td></tr>\n";
    }
    h += "</table>\n";
  }
  h += "<p class=\"dim\">" + HtmlEscaped(FormatUtcMilliseconds(s.nowMilliseconds).substr(0, 19)) + " UTC · qz7rv " +
       HtmlEscaped(s.version) + " · <a href=\"/metrics\">metrics</a> · <a href=\"/status.json\">JSON</a></p>\n";
  h += "</body>\n</html>\n";
  return h;
}

std::string MetricsText(const StatusSnapshot& s) {
  std::string m;
  // Writes the HELP and TYPE lines of a family; each family is written once, just before its
  // samples.
  const auto family = [&m](std::string_view name, std::string_view type, std::string_view help) {
    m += "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " + std::string(name) + " " +
         std::string(type) + "\n";
  };
  family("qz7rv_frames_captured_total", "counter", "Frames written to the capture files since the recording started.");
  m += "qz7rv_frames_captured_total " + MetricNumber(s.framesCaptured) + "\n";
  family("qz7rv_capture_failures_total", "counter", "Frames taken that could not be written to a capture file.");
  m += "qz7rv_capture_failures_total " + MetricNumber(s.captureFailures) + "\n";
  family("qz7rv_kiss_connected", "gauge", "1 while the KISS server is connected, else 0.");
  m += "qz7rv_kiss_connected{server=\"" + LabelValue(s.kissServer) + "\"} " + (s.kissConnected ? "1" : "0") + "\n";
  // The last-frame gauge and, further down, the telemetry family are left out altogether while no
  // frame has arrived.
  if (s.haveFrame) {
    family("qz7rv_last_frame_timestamp_seconds", "gauge", "UTC time stamp of the latest frame taken, in seconds since 1970.");
    // Milliseconds become seconds as a double, so 1500 ms gives 1.5.
    m += "qz7rv_last_frame_timestamp_seconds " + MetricNumber(static_cast<double>(s.lastFrameMilliseconds) / 1000.0) + "\n";
  }
  if (!s.servers.empty()) {
    family("qz7rv_sids_submitted_total", "counter", "Frames delivered to a telemetry server since the recording started.");
    for (const SharingServerStatus& server : s.servers) {
      m += "qz7rv_sids_submitted_total{server=\"" + LabelValue(server.name) + "\"} " + MetricNumber(server.submitted) + "\n";
    }
    family("qz7rv_sids_refused_total", "counter", "Frames a telemetry server refused since the recording started.");
    for (const SharingServerStatus& server : s.servers) {
      m += "qz7rv_sids_refused_total{server=\"" + LabelValue(server.name) + "\"} " + MetricNumber(server.refused) + "\n";
    }
    family("qz7rv_sids_backlog_frames", "gauge", "Captured frames waiting to be submitted to a telemetry server.");
    for (const SharingServerStatus& server : s.servers) {
      // Servers with an unknown backlog get no sample, but the family's HELP and TYPE lines are
      // still written.
      if (server.backlog) {
        m += "qz7rv_sids_backlog_frames{server=\"" + LabelValue(server.name) + "\"} " + MetricNumber(*server.backlog) + "\n";
      }
    }
  }
  if (s.haveFrame) {
    family("qz7rv_telemetry", "gauge", "The channels of the latest frame taken.");
    for (int c = 0; c < kChannelCount; ++c) {
      // Each sample has channel, name and unit labels; captions and units are escaped because they
      // are text from the snapshot.
      m += "qz7rv_telemetry{channel=\"" + std::to_string(c) + "\",name=\"" + LabelValue(Caption(s, c)) +
           "\",unit=\"" + LabelValue(Unit(s, c)) + "\"} " + MetricNumber(s.values[static_cast<std::size_t>(c)]) + "\n";
    }
  }
  return m;
}

std::string StatusJson(const StatusSnapshot& s) {
  const auto text = [](const std::string& t) { return QJsonValue(QString::fromStdString(t)); };
  // JSON has no NaN or infinity, so a non-finite value becomes null.
  const auto number = [](double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(); };
  QJsonObject root;
  root["time"] = text(FormatUtcMilliseconds(s.nowMilliseconds));
  root["version"] = text(s.version);
  root["kiss"] = QJsonObject{{"server", text(s.kissServer)},
                             {"connected", s.kissConnected},
                             {"state", text(s.kissState)},
                             {"lastError", text(s.kissLastError)}};
  // The counts are cast to qint64 so that QJsonValue gets an integer type it has a constructor
  // for.
  QJsonObject capture{{"framesCaptured", static_cast<qint64>(s.framesCaptured)},
                      {"captureFailures", static_cast<qint64>(s.captureFailures)},
                      {"file", text(s.capturePath)}};
  // An unknown count is null rather than a missing key, so the shape of the object stays the same.
  capture["framesToday"] = s.framesToday ? QJsonValue(static_cast<qint64>(*s.framesToday)) : QJsonValue();
  root["capture"] = capture;
  if (s.haveFrame) {
    QJsonArray channels;
    for (int c = 0; c < kChannelCount; ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      channels.append(QJsonObject{{"channel", c},
                                  {"caption", text(s.shown.Captions[i])},
                                  {"unit", text(s.shown.Units[i])},
                                  {"text", text(s.shown.FieldTexts[i])},
                                  {"value", number(s.values[i])}});
    }
    root["lastFrame"] = QJsonObject{{"timeStamp", text(s.lastTimeStamp)},
                                    {"utcMilliseconds", static_cast<qint64>(s.lastFrameMilliseconds)},
                                    {"channels", channels}};
  } else {
    // Before any frame, lastFrame is null instead of an object.
    root["lastFrame"] = QJsonValue();
  }
  QJsonArray servers;
  for (const SharingServerStatus& server : s.servers) {
    QJsonObject o{{"server", text(server.name)},
                  {"submitted", static_cast<qint64>(server.submitted)},
                  {"refused", static_cast<qint64>(server.refused)},
                  {"lastError", text(server.lastError)},
                  {"lockedOut", server.lockedOut}};
    o["backlog"] = server.backlog ? QJsonValue(static_cast<qint64>(*server.backlog)) : QJsonValue();
    servers.append(o);
  }
  root["servers"] = servers;
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace qz7rv

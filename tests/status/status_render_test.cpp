// The status page's texts, made from snapshots, and the capture files read
// for its chart and backlogs.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/frame_view.h"
#include "model/telemetry.h"
#include "capture/capture_file.h"
#include "status/capture_history.h"
#include "status/status_render.h"
#include "support/kiss_fixture.h"

namespace qz7rv {
namespace {

constexpr std::int64_t kNoon = 1781006400000;  // 2026-06-09 12:00:00 UTC
constexpr std::int64_t kHour = 3600 * 1000;

// A snapshot after one frame with the given telemetry text.
StatusSnapshot AfterFrame(const std::string& text) {
  Session session;
  session.StoreFrame("2026-06-09 11:59:58.250 UTC", text);
  FrameView view(session);
  view.ShowFrame(1);
  StatusSnapshot s;
  s.nowMilliseconds = kNoon;
  s.version = "1.0";
  s.kissServer = "127.0.0.1:8001";
  s.kissConnected = true;
  s.kissState = "Connected";
  s.framesCaptured = 42;
  s.framesToday = 40;
  s.captureFailures = 2;
  s.capturePath = "/home/op/.local/share/qz7rv-decoder/qz7rv-2026-06-09.kss";
  s.haveFrame = true;
  s.lastFrameMilliseconds = kNoon - 1750;
  s.values = session.Store().record(1).Values;
  s.shown = view.shown();
  s.lastTimeStamp = view.timeStamp();
  return s;
}

TEST(StatusRenderTest, PageShowsTheLatestFrameAsTheWindowDoesAndEscapesEveryText) {
  // ADCS mode 0: the detumble captions and units of channels 7 to 9.
  StatusSnapshot s = AfterFrame("1 8123.5 -120 21.5 19 0 3 1.5E-3 2 3 4 5 6");
  s.kissServer = "<b>relay</b>:8001";
  s.servers.push_back({"https://sids.example/<script>", 7, 1, 3, "answer \"500\" & <retry>", false});
  const std::string page = StatusPageHtml(s);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find(">2026-06-09 11:59:58.250 UTC<"), std::string::npos);
  for (const char* row : {"<th>Battery</th><td class=\"num\" id=\"channel-1\">8123.5</td><td class=\"dim\">mV</td>",
                          "<th>ADCS Mode</th><td class=\"num\" id=\"channel-5\">DETUMB</td>",
                          "<th>Deriv. Mag X</th><td class=\"num\" id=\"channel-7\">0.0015</td><td class=\"dim\">nT</td>",
                          "<th>Voltage Ctrl Z</th><td class=\"num\" id=\"channel-12\">6</td>"}) {
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
  EXPECT_NE(page.find("&lt;b&gt;relay&lt;/b&gt;:8001"), std::string::npos);
  EXPECT_NE(page.find("https://sids.example/&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("answer &quot;500&quot; &amp; &lt;retry&gt;"), std::string::npos);
  EXPECT_NE(page.find("42 since start, 40 today"), std::string::npos);
  // The chart's channel is marked among the 13 links.
  EXPECT_NE(page.find("<a href=\"/?channel=1\" aria-current=\"page\">Battery</a>"), std::string::npos);
}

TEST(StatusRenderTest, PageBeforeTheFirstFrame) {
  StatusSnapshot s;
  s.shown = FrameView(Session()).shown();
  s.kissState = "Connecting";
  const std::string page = StatusPageHtml(s);
  EXPECT_NE(page.find("no frame since the recording started"), std::string::npos);
  EXPECT_NE(page.find("<th>Battery</th><td class=\"num\" id=\"channel-1\"></td><td class=\"dim\">mV</td>"),
            std::string::npos);
}

TEST(StatusRenderTest, MetricsInTheExpositionFormat) {
  StatusSnapshot s = AfterFrame("1 8123.5 -120 21.5 19 1 3 nan 2 3 4 5 6");
  s.values[7] = std::numeric_limits<double>::quiet_NaN();
  s.values[8] = std::numeric_limits<double>::infinity();
  s.servers.push_back({"http://a.example/\"x\"\\", 7, 1, 3, "", false});
  s.servers.push_back({"https://b.example/api", 0, 0, std::nullopt, "", true});
  const std::string m = MetricsText(s);
  for (const char* line :
       {"# HELP qz7rv_frames_captured_total ", "# TYPE qz7rv_frames_captured_total counter\nqz7rv_frames_captured_total 42\n",
        "# TYPE qz7rv_capture_failures_total counter\nqz7rv_capture_failures_total 2\n",
        "# TYPE qz7rv_kiss_connected gauge\nqz7rv_kiss_connected{server=\"127.0.0.1:8001\"} 1\n",
        "qz7rv_last_frame_timestamp_seconds 1781006398.25\n",
        "qz7rv_sids_submitted_total{server=\"http://a.example/\\\"x\\\"\\\\\"} 7\n",
        "qz7rv_sids_submitted_total{server=\"https://b.example/api\"} 0\n",
        "qz7rv_sids_backlog_frames{server=\"http://a.example/\\\"x\\\"\\\\\"} 3\n",
        "qz7rv_telemetry{channel=\"1\",name=\"Battery\",unit=\"mV\"} 8123.5\n",
        "qz7rv_telemetry{channel=\"7\",name=\"Sun Vector X\",unit=\"\"} NaN\n",
        "qz7rv_telemetry{channel=\"8\",name=\"Sun Vector Y\",unit=\"\"} +Inf\n"}) {
    EXPECT_NE(m.find(line), std::string::npos) << line << "\nin\n" << m;
  }
  // A backlog not known yet is left out rather than shown as 0.
  EXPECT_EQ(m.find("qz7rv_sids_backlog_frames{server=\"https://b.example/api\"}"), std::string::npos);

  // What Prometheus's own checker makes of it.
  const QString promtool = QStandardPaths::findExecutable("promtool");
  if (promtool.isEmpty()) GTEST_SKIP() << "promtool (package prometheus) is not installed";
  QProcess check;
  check.start(promtool, {"check", "metrics"});
  check.write(QByteArray::fromStdString(m));
  check.closeWriteChannel();
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString() << check.readAllStandardError().toStdString();
}

TEST(StatusRenderTest, JsonCarriesTheSameAndNoNumberJsonCannotHold) {
  StatusSnapshot s = AfterFrame("1 8123.5 -120 21.5 19 1 3 4 2 3 4 5 6");
  s.values[3] = std::numeric_limits<double>::quiet_NaN();
  s.servers.push_back({"https://b.example/api", 5, 0, std::nullopt, "no answer", false});
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(StatusJson(s)), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject root = doc.object();
  EXPECT_EQ(root["kiss"]["connected"].toBool(), true);
  EXPECT_EQ(root["capture"]["framesCaptured"].toInteger(), 42);
  EXPECT_EQ(root["capture"]["framesToday"].toInteger(), 40);
  EXPECT_EQ(root["lastFrame"]["timeStamp"].toString(), "2026-06-09 11:59:58.250 UTC");
  const QJsonArray channels = root["lastFrame"]["channels"].toArray();
  ASSERT_EQ(channels.size(), kChannelCount);
  EXPECT_EQ(channels[1]["caption"].toString(), "Battery");
  EXPECT_EQ(channels[1]["unit"].toString(), "mV");
  EXPECT_EQ(channels[1]["value"].toDouble(), 8123.5);
  EXPECT_EQ(channels[1]["text"].toString(), "8123.5");
  EXPECT_TRUE(channels[3]["value"].isNull());
  EXPECT_EQ(channels[5]["text"].toString(), "NOMINAL");
  EXPECT_EQ(root["servers"][0]["lastError"].toString(), "no answer");
  EXPECT_TRUE(root["servers"][0]["backlog"].isNull());
}

TEST(StatusRenderTest, ChartChannelFromQuery) {
  const struct {
    const char* text;
    std::optional<int> channel;
  } cases[] = {{"0", 0}, {"1", 1}, {"12", 12}, {"13", std::nullopt}, {"01", std::nullopt}, {"", std::nullopt},
               {"-1", std::nullopt}, {"1x", std::nullopt}, {"999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ChartChannelFromQuery(c.text), c.channel) << c.text;
}

// The y of every point drawn, in the order drawn.
std::vector<double> PathYs(const std::string& svg) {
  std::vector<double> ys;
  const std::size_t at = svg.find("<path class=\"line\" d=\"");
  if (at == std::string::npos) return ys;
  const std::string d = svg.substr(at + 22, svg.find('"', at + 22) - at - 22);
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] == 'M' || d[i] == 'L') ys.push_back(std::stod(d.substr(d.find(' ', i) + 1)));
  }
  return ys;
}

TEST(StatusRenderTest, ChartScalesAsTheWindowsLineAndBreaksBetweenPasses) {
  StatusSnapshot s = AfterFrame("1 1 1");
  // A pass two hours ago, another an hour ago, one lone point now, and one
  // of yesterday that falls outside the 24 hours.
  s.chart = {{kNoon - 25 * kHour, 99999}, {kNoon - 2 * kHour, 8000}, {kNoon - 2 * kHour + 60000, 8100},
             {kNoon - kHour, 8200},       {kNoon - kHour + 30000, 8000},  {kNoon - 1000, 8050}};
  const std::string svg = ChartSvg(s);
  // Two lines and a dot: each pass starts with a move.
  const std::size_t moves = std::count(svg.begin(), svg.end(), 'M');
  EXPECT_EQ(moves, 2u) << svg;
  EXPECT_NE(svg.find("<circle class=\"dot\""), std::string::npos);
  // A line's range: 8000 to 8200 with 5 % room (7990 to 8210), the plot 196
  // high from y 12: 8200 lies 10/220 of it below the top.
  const std::vector<double> ys = PathYs(svg);
  ASSERT_EQ(ys.size(), 4u);
  EXPECT_NEAR(ys[0], 12 + 196.0 * 210 / 220, 0.06);
  EXPECT_NEAR(ys[2], 12 + 196.0 * 10 / 220, 0.06);
  // Axis numbers in the window's number format, no digit grouping.
  EXPECT_NE(svg.find(">7990</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">8210</text>"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("99999"), std::string::npos);
  // A flat series gets 1 either way, as in the window.
  s.chart = {{kNoon - 1000, 5}, {kNoon - 500, 5}};
  EXPECT_NE(ChartSvg(s).find(">3.9</text>"), std::string::npos) << ChartSvg(s);
}

// ---- the capture files read for the chart and the backlogs ----

class CaptureHistoryTest : public ::testing::Test {
 protected:
  void Capture(std::int64_t ms, const std::string& text) {
    const testing::Bytes frame = testing::TelemetryFrame(text);
    ASSERT_TRUE(file.Append(frame, ms));
  }
  static void ReadAll(CaptureHistory& history, std::int64_t now) {
    for (int i = 0; i < 100000 && history.Step(now, 100); ++i) {
    }
    ASSERT_TRUE(history.Complete());
  }
  QTemporaryDir dir;
  CaptureFile file{dir.path().toStdString()};
  Session decoder;
};

TEST_F(CaptureHistoryTest, ReadsTheLastDayInSmallSlicesAndCountsAfterACursor) {
  // Three days back, yesterday, today; small slices cut frames anywhere.
  Capture(kNoon - 72 * kHour, "1 100");
  Capture(kNoon - 20 * kHour, "2 200");
  Capture(kNoon - 19 * kHour, "3 300");
  Capture(kNoon - kHour, "4 400");
  file.Close();
  const std::string today = CaptureFileName(kNoon);
  const std::string yesterday = CaptureFileName(kNoon - 20 * kHour);
  CaptureHistory history(dir.path().toStdString(), decoder);
  ReadAll(history, kNoon);
  const std::vector<ChartPoint> chart = history.Chart(1, kNoon - CaptureHistory::kSpanMs);
  ASSERT_EQ(chart.size(), 3u);
  EXPECT_EQ(chart[0].utcMilliseconds, kNoon - 20 * kHour);
  EXPECT_EQ(chart[0].value, 200);
  EXPECT_EQ(chart[2].value, 400);
  EXPECT_EQ(history.FramesIn(today), 1);
  EXPECT_EQ(history.FramesIn(yesterday), 2);

  // A cursor after yesterday's first frame: its second and today's wait.
  const std::int64_t firstEnd = static_cast<std::int64_t>(
      CaptureRecord(testing::TelemetryFrame("2 200"), kNoon - 20 * kHour).size());
  EXPECT_EQ(history.FramesAfter({{yesterday, firstEnd}}), 2);
  EXPECT_EQ(history.FramesAfter({{yesterday, 0}}), 3);
  EXPECT_EQ(history.FramesAfter({{today, 1 << 20}}), 0);
  // A cursor in a file older than a day is not known until that file is read.
  const std::string old = CaptureFileName(kNoon - 72 * kHour);
  EXPECT_EQ(history.FramesAfter({{old, 0}}), std::nullopt);
  history.ReadFrom(old);
  ReadAll(history, kNoon);
  EXPECT_EQ(history.FramesAfter({{old, 0}}), 4);
  // Only the last 24 hours are charted still.
  EXPECT_EQ(history.Chart(1, kNoon - CaptureHistory::kSpanMs).size(), 3u);

  // A frame appended later is read once the history is touched; a record
  // cut short at the end of the file is not counted.
  Capture(kNoon - 1000, "5 500");
  file.Close();
  {
    const std::string path = dir.path().toStdString() + "/" + today;
    const testing::Bytes record = CaptureRecord(testing::TelemetryFrame("6 600"), kNoon - 500);
    const testing::Bytes cut(record.begin(), record.end() - 30);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fwrite(cut.data(), 1, cut.size(), f);
    std::fclose(f);
  }
  history.Touch();
  ReadAll(history, kNoon);
  EXPECT_EQ(history.FramesIn(today), 2);
  EXPECT_EQ(history.Chart(1, 0).back().value, 500);
}

}  // namespace
}  // namespace qz7rv

#include "ui/chart_panel.h"

#include <QCheckBox>
#include <QGroupBox>

#include "ui/fixed_palette.h"
#include "ui/telemetry_chart.h"

namespace qz7rv {

ChartPanel::ChartPanel(QWidget* client, const QFont& captionFont, const QFont& textFont, QObject* parent)
    : QObject(parent) {
  frame_ = new QGroupBox(client);
  frame_->setObjectName("Frame1");
  frame_->setGeometry(8, 128, 697, 313);
  frame_->setFont(captionFont);
  frame_->setAccessibleName("Chart");

  chart_ = new TelemetryChart(frame_);
  chart_->setObjectName("MSChart1");
  chart_->setGeometry(8, 16, 681, 289);
  chart_->setChartFont(textFont);
  chart_->setToolTip("graphical value");
  chart_->setAccessibleName("Chart of the chosen channel");
  chart_->setAccessibleDescription("Wheel: zoom; drag: pan; click: show that frame; double-click: all frames");
  // The keys stay with the frames after a click on the chart.
  chart_->setFocusPolicy(Qt::NoFocus);

  barsBox_ = new QCheckBox("B", frame_);
  barsBox_->setObjectName("Check1");
  barsBox_->setGeometry(656, 288, 25, 17);
  barsBox_->setFont(textFont);
  barsBox_->setChecked(true);
  barsBox_->setToolTip("Ticked: bar chart. Cleared: line chart.");
  barsBox_->setAccessibleName("Bar chart");
  barsBox_->setAutoFillBackground(true);
  barsBox_->setStyleSheet("QCheckBox { spacing: 2px; }");  // box and "B" within 25 pixels
  // A style sheet takes the application's colours: the fixed ones again.
  barsBox_->setPalette(FixedLightPalette());
  barsBox_->raise();
  // The switch covers the chart's lower right corner; the row labels stay above it.
  chart_->setBottomCornerClearance(chart_->geometry().bottom() - barsBox_->geometry().top() + 1);

  // "B" redraws the chart at once.
  connect(barsBox_, &QCheckBox::toggled, chart_, &TelemetryChart::setBarChart);
}

void ChartPanel::SetTitle(const QString& title) {
  if (frame_->title() != title) frame_->setTitle(title);
}

void ChartPanel::Plot(const Session& session, int channel) { chart_->Load(session, channel, barsBox_->isChecked()); }

}  // namespace qz7rv

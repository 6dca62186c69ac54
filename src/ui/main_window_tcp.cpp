// The main window's TCP client: the "TCP client" switch, the once-a-second
// state poll into the state text and the lamp, and the refresh after every
// frame that arrives.

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QSignalBlocker>

#include "sources/tcp_frame_client.h"
#include "ui/lamp_shape.h"
#include "ui/main_window.h"

namespace qz7rv {

void MainWindow::AttachTcpClient() {
  tcp_ = new TcpFrameClient(session_, this);
  tcp_->setObjectName("TcpFrameClient");
  timer1_.setObjectName("Timer1");
  timer1_.setInterval(1000);
  connect(&timer1_, &QTimer::timeout, this, &MainWindow::Timer1_Timer);
  connect(check5_, &QCheckBox::toggled, this, &MainWindow::Check5_Click);
  // Each frame changes the data and queues one repaint; a burst of frames
  // in one event-loop pass is painted once.
  connect(tcp_, &TcpFrameClient::frameStored, this, [this] { RefreshAfterLoad(); });
  connect(tcp_, &TcpFrameClient::statusMessage, this, &MainWindow::SetStatus);
}

void MainWindow::PassServerToTcpClient() {
  tcp_->SetRemoteHost(remoteHost_);
  tcp_->SetRemotePort(remotePort_);
}

void MainWindow::Check5_Click(bool checked) {
  if (checked) {
    if (!tcp_->Connect()) {
      // Nothing to connect to: the status line says why and the box goes
      // back to clear without closing anything.
      const QSignalBlocker block(check5_);
      check5_->setChecked(false);
      return;
    }
    timer1_.start();
    return;
  }
  tcp_->Close();
  Timer1_Timer();
  timer1_.stop();
}

void MainWindow::Timer1_Timer() {
  label4_->setText(tcp_->StateText());
  if (const auto lamp = tcp_->Lamp()) shape2_->setFillColor(QColor(lamp->red, lamp->green, lamp->blue));
}

}  // namespace qz7rv

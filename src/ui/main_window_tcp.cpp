// The main window's TCP client: the "TCP client" switch, the once-a-second
// state poll into the state text and the lamp, and the refresh after every
// frame that arrives.

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QSignalBlocker>

#include "sources/tcp_frame_client.h"
#include "ui/fitted_text.h"
#include "ui/lamp_shape.h"
#include "ui/main_window.h"

namespace qz7rv {

void MainWindow::AttachTcpClient() {
  tcp_ = new TcpFrameClient(session_, this);
  tcp_->setObjectName("TcpFrameClient");
  statePollTimer_.setObjectName("Timer1");
  statePollTimer_.setInterval(1000);
  connect(&statePollTimer_, &QTimer::timeout, this, &MainWindow::PollConnectionState);
  connect(tcpBox_, &QCheckBox::toggled, this, &MainWindow::OnTcpBoxToggled);
  // Each frame changes the data and queues one repaint; a burst of frames
  // in one event-loop pass is painted once.
  connect(tcp_, &TcpFrameClient::frameStored, this, [this] { RefreshAfterLoad(); });
  connect(tcp_, &TcpFrameClient::statusMessage, this, &MainWindow::SetStatus);
}

void MainWindow::PassServerToTcpClient() {
  tcp_->SetRemoteHost(remoteHost_);
  tcp_->SetRemotePort(remotePort_);
}

void MainWindow::OnTcpBoxToggled(bool checked) {
  if (checked) {
    if (!tcp_->Connect()) {
      // Nothing to connect to: the status line says why and the box goes
      // back to clear without closing anything.
      const QSignalBlocker block(tcpBox_);
      tcpBox_->setChecked(false);
      return;
    }
    statePollTimer_.start();
    return;
  }
  tcp_->Close();
  PollConnectionState();
  statePollTimer_.stop();
}

void MainWindow::PollConnectionState() {
  SetFittedText(connectionStateLabel_, font(), tcp_->StateText());  // narrowed to fit, whole in the tooltip
  if (const auto lamp = tcp_->Lamp()) connectionLamp_->setFillColor(QColor(lamp->red, lamp->green, lamp->blue));
}

}  // namespace qz7rv

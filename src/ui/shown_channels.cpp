#include "ui/shown_channels.h"

#include <QLineEdit>
#include <QRadioButton>

#include "ui/main_window.h"

namespace qz7rv {

ShownChannels GatherShownChannels(const MainWindow& window) {
  ShownChannels shown;
  for (int i = 0; i < kChannelCount; ++i) {
    shown.Captions[static_cast<std::size_t>(i)] = window.channelSelector(i)->text().toStdString();
    shown.FieldTexts[static_cast<std::size_t>(i)] = window.valueField(i)->text().toStdString();
  }
  // Channel 7's caption tells the mode of the frame shown last.
  const std::string_view detumbleCaption = ChannelCaption(7, true);
  shown.DetumbleMode = shown.Captions[7] == detumbleCaption;
  return shown;
}

}  // namespace qz7rv

#pragma once

#include "export/text_exports.h"

namespace qz7rv {

class MainWindow;

// What the window shows of its channels right now: the selector captions, the
// value-field texts and whether the frame shown is in detumble mode (its
// channel 5 field reads "DETUMB").
ShownChannels GatherShownChannels(const MainWindow& window);

}  // namespace qz7rv

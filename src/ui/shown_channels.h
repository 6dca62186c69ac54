#pragma once

#include "export/text_exports.h"

namespace qz7rv {

class MainWindow;

// What the window shows of its 13 channels right now: the selector captions,
// the value-field texts, and whether the captions are those of detumble mode
// (they follow the frame shown last, and stay when the fields are emptied).
ShownChannels GatherShownChannels(const MainWindow& window);

}  // namespace qz7rv

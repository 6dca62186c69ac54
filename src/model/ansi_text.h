#pragma once

#include <string>
#include <string_view>

namespace qz7rv {

// File and socket bytes are characters one to one: byte n is character n of
// the Windows ANSI code page (1252). These turn such byte texts into UTF-8 for
// the screen and back into bytes for files. Bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, which the code page leaves unassigned, map to the C1 controls of the
// same number, so every byte survives the round trip.
std::string AnsiToUtf8(std::string_view bytes);

// Characters outside the code page become "?".
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace qz7rv

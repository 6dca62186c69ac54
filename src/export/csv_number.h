#pragma once

#include <string>
#include <string_view>

namespace qz7rv {

// Appends FormatGeneralNumber(value, decimalSeparator) to out, byte for byte
// the same text, without its temporaries: the table export formats up to
// 130000 numbers per command.
void AppendGeneralNumber(std::string& out, double value, std::string_view decimalSeparator);

}  // namespace qz7rv

/*
 * Grows out by the longest text WriteGeneralNumber can write plus the separator, writes the number
 * in place, then trims the string back to where the text ended.
 */
#include "export/csv_number.h"

#include "model/number_rules.h"

namespace qz7rv {

void AppendGeneralNumber(std::string& out, double value, std::string_view decimalSeparator) {
  const std::size_t start = out.size();
  out.resize(start + kGeneralNumberMaxChars + decimalSeparator.size());
  char* const end = WriteGeneralNumber(out.data() + start, value, decimalSeparator);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace qz7rv

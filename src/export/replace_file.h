#pragma once

#include <string>
#include <string_view>

namespace qz7rv {

// Writes `bytes` to a new temporary file in the target's directory, flushes it
// to disk and renames it over `path`. On any failure the temporary file is
// removed, a previous file at `path` stays as it was, and the result is false.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace qz7rv

#pragma once

#include <string>
#include <string_view>

namespace qz7rv {

// The file-name part of a path: everything after its last "/" or "\", or the
// whole path when it holds neither.
std::string_view FileNamePart(std::string_view path);

// The path of an export beside its input file: the input's extension (from the
// last "." of the file-name part on) is replaced by `extension` (".csv",
// ".tlm"); a file name without "." gets `extension` appended. A "." in a
// directory name never counts.
std::string ExportPath(std::string_view inputPath, std::string_view extension);

// The screenshot bitmap: imageDirectory (taken as written, nothing inserted
// after it), "qz7rv_" and the file-name part of inputPath with every "kss" in
// it turned into "bmp" and its extension replaced by ".bmp" (".bmp" appended
// when it has none). The image directory is never altered.
std::string ScreenshotBitmapPath(std::string_view imageDirectory, std::string_view inputPath);

// The PNG written beside a bitmap: the same path, its trailing ".bmp"
// replaced by ".png".
std::string ScreenshotPngPath(std::string_view bitmapPath);

}  // namespace qz7rv
